// The chooser offers first exactly the files the card's file input accepts, in any letter case.
#include "audio_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tovanel {
namespace {

TEST(AudioFiles, PatternsMatchEveryLetterCase) {
  EXPECT_EQ(anyCasePattern(".wav"), "*.[wW][aA][vV]");
  EXPECT_EQ(anyCasePattern(".mp3"), "*.[mM][pP]3");
  EXPECT_EQ(anyCasePattern(".m4a"), "*.[mM]4[aA]");
}

TEST(AudioFiles, TheChooserOffersWhatTheCardAccepts) {
  std::ifstream in(TOVANEL_CARD_HTML);
  ASSERT_TRUE(in) << TOVANEL_CARD_HTML;
  std::stringstream html;
  html << in.rdbuf();
  std::smatch accept;
  const std::string text = html.str();
  ASSERT_TRUE(std::regex_search(text, accept, std::regex(R"(id="t-file"[^>]*accept="([^"]*)\")")));
  std::vector<std::string> card;
  std::stringstream list(accept[1].str());
  for (std::string item; std::getline(list, item, ',');) {
    if (item != "audio/*") card.push_back(item);
  }
  const std::vector<std::string> chooser(std::begin(kAudioExtensions), std::end(kAudioExtensions));
  EXPECT_EQ(chooser, card);
}

}  // namespace
}  // namespace tovanel
