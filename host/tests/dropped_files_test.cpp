// The dropped-file grants: tokens are unguessable and good for one file until the next drop or
// until the page ends the grant; no other path form ever reaches a file.
#include "dropped_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tovanel {
namespace {

TEST(DroppedFiles, TokensAreLongRandomHexAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string token = newDropToken();
    ASSERT_EQ(token.size(), 64u);
    ASSERT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    ASSERT_TRUE(seen.insert(token).second) << "a token came twice: " << token;
  }
}

TEST(DroppedFiles, OnlyTheExactDroppedPathFormCarriesAToken) {
  const std::string token(64, 'a');
  EXPECT_EQ(droppedTokenOf("/dropped/" + token), token);
  const std::string refused[] = {
      "/dropped/",
      "/dropped/" + token.substr(1),
      "/dropped/" + token + "0",
      "/dropped/" + token + "/",
      "/dropped/" + token + "/../index.html",
      "/dropped/" + std::string(64, 'A'),          // upper case is not how tokens are written
      "/dropped/" + std::string(62, 'a') + "%2e",  // encoded characters
      "/dropped/../../../../etc/passwd",
      "/dropped//etc/passwd",
      "/dropped/%2Fetc%2Fpasswd",
      "/dropped/file:///etc/passwd",
      "/etc/passwd",
      "/index.html",
      "/dropped" + token,
      "//dropped/" + token,
  };
  for (const auto& path : refused) EXPECT_FALSE(droppedTokenOf(path)) << path;
}

TEST(DroppedFiles, AGrantReadsOneFileUntilTheNextDropOrItsEnd) {
  DroppedFiles files;
  EXPECT_FALSE(files.pathOf(std::string(64, '0'))) << "nothing is granted before a drop";
  EXPECT_FALSE(files.pathOf("")) << "an empty token is never the live one";

  const std::string first = files.grant("/home/u/a.wav");
  EXPECT_EQ(files.pathOf(first), "/home/u/a.wav");
  std::string forged = first;
  forged[10] = forged[10] == 'f' ? 'e' : 'f';
  EXPECT_FALSE(files.pathOf(forged)) << "one changed digit";
  EXPECT_FALSE(files.pathOf(first.substr(0, 63)));

  const std::string second = files.grant("/home/u/b.wav");
  EXPECT_NE(first, second);
  EXPECT_FALSE(files.pathOf(first)) << "the next drop ends the earlier grant";
  EXPECT_EQ(files.pathOf(second), "/home/u/b.wav");

  files.revoke(first);  // an old token ends nothing
  EXPECT_EQ(files.pathOf(second), "/home/u/b.wav");
  files.revoke(second);
  EXPECT_FALSE(files.pathOf(second)) << "the page ended the grant with its run";
  EXPECT_FALSE(files.pathOf("")) << "nothing is live after the end";
}

}  // namespace
}  // namespace tovanel
