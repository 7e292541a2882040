// SHA-256 against the standard's test vectors, across the block boundaries where padding changes.
#include "engine/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Vector {
  std::string message;
  const char* digest;
};

TEST(Sha256, StandardVectors) {
  const Vector vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits the first padded block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopq"
       "rstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 64 bytes: a whole block, then a block of padding alone.
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(Sha256Hex(v.message), v.digest) << v.message.size() << " bytes";
}

// A manifest's list: the lines it writes are the lines it reads back, and nothing else counts as
// one, not a name without its two blanks, a digest cut short, or a line with no name.
TEST(Sha256Test, AManifestListsWhatItsDigestLinesSay) {
  const std::string hex(64, 'a');
  const std::string list = "TMV540 backup\n" + DigestLine("abc", "tmv-cal.txt") + hex + " one-blank.txt\n" +
                           hex.substr(1) + "  short.txt\n" + hex + "  \n" + DigestLine("", "tmv-ste.txt");
  const std::vector<ListedDigest> listed = ListedDigests(list);
  ASSERT_EQ(listed.size(), 2u) << list;
  EXPECT_EQ(listed[0].name, "tmv-cal.txt");
  EXPECT_EQ(listed[0].sha256, Sha256Hex("abc"));
  EXPECT_EQ(listed[1].name, "tmv-ste.txt");
  EXPECT_EQ(listed[1].sha256, Sha256Hex(""));
}

}  // namespace
