#include "os_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace frame {
namespace {

class RealOsServices : public OsServices {
  public:
    void sleepMilliseconds(unsigned int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool removeFile(const char* path) override { return std::remove(path) == 0; }
    int random32767() override {
        // RAND_MAX is 32767 on the host's own platform; where it is larger (2^31 - 1 here),
        // the top 15 bits of the draw keep it uniform.
        constexpr unsigned long kRange = static_cast<unsigned long>(RAND_MAX) + 1ul;
        return static_cast<int>(static_cast<unsigned long>(std::rand()) / (kRange / 32768ul));
    }
};

RealOsServices realServices;
OsServices* installed = nullptr;

}  // namespace

OsServices& os() {
    return installed != nullptr ? *installed : realServices;
}

OsServices* installOsServices(OsServices* services) {
    OsServices* previous = installed;
    installed = services;
    return previous;
}

}  // namespace frame
