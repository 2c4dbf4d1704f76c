/*
 * Checks the command-line parser from both sides: one list of good options must fill the matching
 * fields, and a table of bad lists must each be refused with a fitting reason in the string passed
 * in.
 */
#include "app/options.h"

#include <gtest/gtest.h>

TEST(ProgramOptions, ParsesEveryOptionAndRefusesBadOnesWithAReason) {
    std::string error;
    auto o = ParseOptions({"--headless", "--frames", "120", "--scene", "2_Game", "--capture",
                           "out.png", "--seed", "7", "--save-file", "/tmp/s.db", "--server-url",
                           "https://h/", "--ca-file", "ca.pem", "--fullscreen", "--debug-overlay"},
                          error);
    ASSERT_TRUE(o) << error;
    EXPECT_TRUE(o->headless);
    EXPECT_TRUE(o->fullScreen);
    EXPECT_EQ(o->frames, 120);
    EXPECT_EQ(o->scene, "2_Game");
    EXPECT_EQ(o->capturePath, "out.png");
    EXPECT_EQ(o->seed, 7u);
    EXPECT_EQ(o->saveFile, "/tmp/s.db");
    EXPECT_EQ(o->serverUrl, "https://h/");
    EXPECT_EQ(o->caFile, "ca.pem");
    EXPECT_TRUE(o->debugOverlay);
    EXPECT_FALSE(ParseOptions({}, error)->debugOverlay) << "a player never sees it by default";
    EXPECT_NE(std::string(UsageText()).find("--debug-overlay"), std::string::npos);

    // Each list breaks one rule. In "12abc" the digits come first, so a parser that stopped at the
    // first letter would wrongly accept 12.
    struct {
        std::vector<std::string> args;
        const char* reason;
    } bad[] = {
        {{"--frames"}, "needs a value"},      {{"--frames", "ten"}, "whole number"},
        {{"--frames", "-5"}, "whole number"}, {{"--frames", "12abc"}, "whole number"},
        {{"--seed", "x"}, "whole number"},    {{"--bogus"}, "unknown option"},
    };
    for (auto& c : bad) {
        // Emptied for each case, so that a reason found below cannot be left over from the refusal
        // before it.
        error.clear();
        EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0];
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}
