#include "os_services.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace frame {
namespace {

class RealOsServices : public OsServices {
  public:
    void sleepMilliseconds(unsigned int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    bool removeFile(const char* path) override { return std::remove(path) == 0; }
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
