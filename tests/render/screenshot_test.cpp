#include "render/screenshot.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

TEST(Screenshot, PlanEntries) {
    struct {
        const char* plan;
        bool ok;
    } cases[] = {
        {"700,/tmp/a.ppm", true},
        {"0,a;3600,b", true},
        {"", false},
        {"700", false},                                 // no path
        {"700,", false},                                // empty path
        {",a", false},                                  // no time
        {"7x0,a", false},                               // not a number
        {"-5,a", false},                                // before the start
        {"1,a;;2,b", false},                            // empty entry
        {"1,a;2,b;3,c;4,d;5,e;6,f;7,g;8,h;9,i", false}, // more than eight
        {"title@500,a;loading@0,b;300,c", true},        // clocks of their own
        {"@500,a", false},                              // an empty event
        {"title@,a", false},                            // an event without a time
        {"title@x5,a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetScreenshotPlan(c.plan), c.ok) << c.plan;
    ResetScreenshots();
}

TEST(Screenshot, PpmHasRgbRowsAndKeepsTheOldFileOnBadInput) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kt4_ppm_" + std::to_string(getpid()) + ".ppm"))
            .string();
    // Two by two A8R8G8B8 with a padded pitch: red, green / blue, white.
    const uint8_t px[2 * 12] = {0,   0, 255, 255, 0,   255, 0,   255, 9, 9, 9, 9,
                                255, 0, 0,   255, 255, 255, 255, 255, 9, 9, 9, 9};
    ASSERT_TRUE(WritePpm(path.c_str(), px, 2, 2, 12));
    std::stringstream ss;
    ss << std::ifstream(path, std::ios::binary).rdbuf();
    const std::string want =
        std::string("P6\n2 2\n255\n") + std::string("\xff\0\0\0\xff\0\0\0\xff\xff\xff\xff", 12);
    EXPECT_EQ(ss.str(), want);
    EXPECT_FALSE(WritePpm(path.c_str(), px, 2, 2, 4)); // pitch shorter than a row
    std::stringstream again;
    again << std::ifstream(path, std::ios::binary).rdbuf();
    EXPECT_EQ(again.str(), want);
    std::remove(path.c_str());
}
