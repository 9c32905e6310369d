/*
 * Encodes grey pixels with libpng into a string in memory, then passes the whole string to the
 * file writer, so an encoding that fails never reaches the path. A build without BRELT_WITH_PNG
 * keeps the same function but reports an error.
 */
#include "scene/png_image.h"

#include <cstdio>

#include "whole_file.h"

#if defined(BRELT_WITH_PNG)
#include <png.h>
#endif

namespace hostsim {

#if defined(BRELT_WITH_PNG)

namespace {

void appendToText(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), size);
}

// The bytes go to a string, so there is nothing to flush.
void noFlush(png_structp) {}

// libpng reports its failures by a long jump back to here.
bool encode(png_structp png, png_infop info, unsigned int width, unsigned int height,
            const std::vector<std::uint8_t>& pixels, std::string& encoded) {
    // Set before the other libpng calls here, since a failure in one of them jumps to this point.
    // The string belongs to the caller, so the jump skips no destructor of it.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_write_fn(png, &encoded, appendToText, noFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (unsigned int row = 0; row < height; ++row)
        png_write_row(png, pixels.data() + static_cast<std::size_t>(row) * width);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

// The picture is made in memory and written whole, like every file the host writes.
bool writeGreyPng(const std::string& path, unsigned int width, unsigned int height,
                  const std::vector<std::uint8_t>& pixels, std::string& error) {
    std::string encoded;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    const bool ok =
        png != nullptr && info != nullptr && encode(png, info, width, height, pixels, encoded);
    // Runs after success and failure alike, as the jump out of libpng frees neither struct; null
    // pointers are accepted.
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        error = "writing the picture to " + path + " failed";
        return false;
    }
    return frame::writeFileWhole(path, encoded, error);
}

#else

bool writeGreyPng(const std::string&, unsigned int, unsigned int, const std::vector<std::uint8_t>&,
                  std::string& error) {
    error = "this build of the stand-in host cannot write PNG pictures";
    return false;
}

#endif

}  // namespace hostsim
