// Pictures of fluids: what fluidImage says of the values black and white stand for, and the
// stand-in renderer's frames, which show the fluid that holds something and their frame number.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "host_test.h"
#include "runners/stand_in_renderer.h"
#include "scene/fluid_picture.h"
#include "test_folder.h"

#if defined(BRELT_WITH_PNG)
#include <png.h>
#endif

namespace {

class FluidPictures : public HostTest {
  protected:
    FluidPictures() {
        EXPECT_TRUE(run("create3DFluid 8 8 2 8 8 2; create3DFluid 8 8 2 8 8 2"));
        clear();
    }
    // Puts density into the second fluid (fluidShape2) at one voxel.
    void fillSecondFluid(float density) {
        hostsim::FluidData& fluid = *session().scene().findByName("fluidShape2")->fluid;
        fluid.voxels[fluid.index(2, 5, 1)].density = density;
    }
};

// The label's pixels are the glyphs' pattern, white on black, whatever lies beneath.
TEST_F(FluidPictures, ALabelIsDrawnAsItsGlyphsInTheTopLeftCorner) {
    fillSecondFluid(1.0f);
    hostsim::FluidPicture picture;
    picture.label = "-7";
    const hostsim::GreyPicture image =
        hostsim::drawFluidPicture(*session().scene().findByName("fluidShape2")->fluid, picture);
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.peak, 1.0f);
    const unsigned int size = std::max(2u, image.height / 40);
    for (unsigned int glyph = 0; glyph < 2; ++glyph)
        for (unsigned int row = 0; row < 5; ++row)
            for (unsigned int column = 0; column < 3; ++column) {
                const bool on = (hostsim::labelGlyph("-7"[glyph])[row] >> (2 - column) & 1) != 0;
                const unsigned int x = (glyph * 4 + 1 + column) * size + size / 2;
                const unsigned int y = (row + 1) * size + size / 2;
                EXPECT_EQ(image.pixels[y * image.width + x], on ? 255 : 0)
                    << "glyph " << glyph << " row " << row << " column " << column;
            }
}

#if defined(BRELT_WITH_PNG)
TEST_F(FluidPictures, FluidImageSaysWhatWhiteStandsForAndWarnsOfAnEmptyFluid) {
    const std::filesystem::path folder = freshTestFolder("fluid_pictures");
    fillSecondFluid(0.75f);
    const std::string full = (folder / "full.png").generic_string();
    const std::string empty = (folder / "empty.png").generic_string();
    EXPECT_TRUE(run("fluidImage -at density -max -o \"" + full + "\" fluidShape2"));
    EXPECT_TRUE(run("fluidImage -at density -max -o \"" + empty + "\" fluidShape1"));
    EXPECT_EQ(transcript(), "fluidImage: " + full + ": white is density 0.75, black 0 or less.\n" +
                                "// Result: " + full + "\n// Warning: fluidImage: fluidShape1 " +
                                "holds no density there: " + empty + " is all black.\n" +
                                "// Result: " + empty + "\n");
}

// A rendered frame: the renderer passes over the empty first fluid, draws the one that holds
// density, and labels the picture with the frame's number.
TEST_F(FluidPictures, ARenderedFrameShowsTheFluidThatHoldsSomethingAndItsNumber) {
    const std::filesystem::path folder = freshTestFolder("rendered_frame");
    const std::string scene = (folder / "shot.scene").generic_string();
    fillSecondFluid(1.0f);
    EXPECT_TRUE(run("file -rename \"" + scene + "\"; file -s"));
    hostsim::RenderSettings settings;
    settings.inProcess = true;
    settings.oneFrame = true;
    settings.frame = 42;
    ASSERT_EQ(hostsim::runBatchRender(settings, hostsim::FluidLimits(), scene), 0);

    png_image read = {};
    read.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&read, (scene + ".42.png").c_str()), 0);
    read.format = PNG_FORMAT_GRAY;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(read));
    ASSERT_NE(png_image_finish_read(&read, nullptr, pixels.data(), 0, nullptr), 0);

    hostsim::FluidPicture expected;
    expected.label = "42";
    const hostsim::GreyPicture drawn =
        hostsim::drawFluidPicture(*session().scene().findByName("fluidShape2")->fluid, expected);
    ASSERT_EQ(read.width, drawn.width);
    EXPECT_EQ(pixels, drawn.pixels);
    // beyond the label, the voxel that holds density is white
    const unsigned int scale = drawn.width / 8;
    EXPECT_EQ(pixels[(2 * scale + scale / 2) * drawn.width + 2 * scale + scale / 2], 255);
}
#endif

}  // namespace
