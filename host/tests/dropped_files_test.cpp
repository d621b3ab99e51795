// The dropped-file grants: tokens are unguessable, each good for its one file while its row is
// in the crate, and only for the file found at the drop; no other path form ever reaches a file.
#include "dropped_files.h"

#include <gtest/gtest.h>

#include <cerrno>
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

TEST(DroppedFiles, EachTokenReadsItsOwnFileUntilItsRowLeaves) {
  DroppedFiles files;
  EXPECT_EQ(files.find(std::string(64, '0')), nullptr) << "nothing is granted before a drop";
  EXPECT_EQ(files.find(""), nullptr);

  const std::string a = files.grant({"/home/u/a.wav", FileIdentity{1, 10, 100}});
  const std::string b = files.grant({"/home/u/b.wav", FileIdentity{1, 11, 200}});
  ASSERT_NE(a, b);
  ASSERT_NE(files.find(a), nullptr);
  EXPECT_EQ(files.find(a)->path, "/home/u/a.wav");
  EXPECT_EQ(files.find(b)->path, "/home/u/b.wav") << "a later grant leaves the earlier one";
  std::string forged = a;
  forged[10] = forged[10] == 'f' ? 'e' : 'f';
  EXPECT_EQ(files.find(forged), nullptr) << "one changed digit";
  EXPECT_EQ(files.find(a.substr(0, 63)), nullptr);

  files.revoke(a);  // a removed row
  EXPECT_EQ(files.find(a), nullptr);
  EXPECT_NE(files.find(b), nullptr);
  files.revoke(a);  // twice ends nothing else
  EXPECT_EQ(files.size(), 1u);
  files.revokeAll();  // a cleared crate
  EXPECT_EQ(files.find(b), nullptr);
  EXPECT_EQ(files.size(), 0u);
}

TEST(DroppedFiles, AnOpenedFileIsReadOnlyWhenItIsTheOneGranted) {
  struct stat same {};
  same.st_mode = S_IFREG | 0644;
  same.st_dev = 3;
  same.st_ino = 77;
  same.st_size = 4096;
  const Grant grant{"/m/a.wav", identityOf(same)};
  EXPECT_EQ(checkOpened(grant, same), GrantCheck::ok);

  struct stat replaced = same;  // another file moved to the same name, or a re-pointed link
  replaced.st_ino = 78;
  EXPECT_EQ(checkOpened(grant, replaced), GrantCheck::changed);
  struct stat otherDisk = same;
  otherDisk.st_dev = 4;
  EXPECT_EQ(checkOpened(grant, otherDisk), GrantCheck::changed);
  struct stat rewritten = same;  // written in place since the drop
  rewritten.st_size = 4000;
  EXPECT_EQ(checkOpened(grant, rewritten), GrantCheck::changed);
  struct stat folder = same;
  folder.st_mode = S_IFDIR | 0755;
  EXPECT_EQ(checkOpened(grant, folder), GrantCheck::folder);
  struct stat pipe = same;
  pipe.st_mode = S_IFIFO | 0644;
  EXPECT_EQ(checkOpened(grant, pipe), GrantCheck::notPlain);
  EXPECT_EQ(checkOpened(Grant{"/m/gone.wav", std::nullopt, ENOENT}, same), GrantCheck::changed)
      << "a file that could not be looked at when given is never read";

  DroppedFiles files;
  const std::string token = files.grant(grant);
  ASSERT_TRUE(files.renew(token, identityOf(rewritten)));  // the host rewrote its tags
  EXPECT_EQ(checkOpened(*files.find(token), rewritten), GrantCheck::ok);
  EXPECT_EQ(checkOpened(*files.find(token), same), GrantCheck::changed);
  EXPECT_FALSE(files.renew(std::string(64, 'a'), identityOf(same)));
}

}  // namespace
}  // namespace tovanel
