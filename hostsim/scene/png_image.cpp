#include "scene/png_image.h"

#include <cstdio>

#if defined(BRELT_WITH_PNG)
#include <png.h>
#endif

namespace hostsim {

#if defined(BRELT_WITH_PNG)

bool writeGreyPng(const std::string& path, unsigned int width, unsigned int height,
                  const std::vector<std::uint8_t>& pixels, std::string& error) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    if (ok && setjmp(png_jmpbuf(png)) != 0) {
        ok = false;
    } else if (ok) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (unsigned int row = 0; row < height; ++row)
            png_write_row(png, pixels.data() + static_cast<std::size_t>(row) * width);
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) ok = false;
    if (!ok) error = "writing the picture to " + path + " failed";
    return ok;
}

#else

bool writeGreyPng(const std::string&, unsigned int, unsigned int, const std::vector<std::uint8_t>&,
                  std::string& error) {
    error = "this build of the stand-in host cannot write PNG pictures";
    return false;
}

#endif

}  // namespace hostsim
