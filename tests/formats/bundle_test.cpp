// Bundling: the KS_RES record of a program is found, patched to the program's size, and the pack appended.
#include "formats/bundle.h"

#include <gtest/gtest.h>

#include "formats/appended_block.h"
#include "formats/pack_format.h"

namespace kavrin {
namespace {

std::string Record(uint32_t value) {
    std::string r("KS_RES\0\0", 8);
    for (int i = 0; i < 4; ++i) r += static_cast<char>(value >> (8 * i));
    r += std::string(4, '\0');
    return r;
}

TEST(Bundle, PatchesTheRecordAndAppendsBlockAndPack) {
    std::string program = "program head " + Record(0) + " program tail";
    const size_t recordAt = 13;
    const std::string original = program;
    // The build wrote the program's own size into the record.
    for (int i = 0; i < 4; ++i) program[recordAt + 8 + i] = static_cast<char>(original.size() >> (8 * i));
    const std::string pack = WritePack({{"ksbin\\kscfg.kbn", {1, 2, 3}}});
    std::string error;
    ASSERT_TRUE(BundleProgram(program, pack, {}, &error)) << error;

    size_t found = 0;
    ASSERT_TRUE(FindResourceRecord(program, found));
    EXPECT_EQ(found, recordAt);
    EXPECT_EQ(ResourceRecordValueAt(program, found), original.size());
    AppendedHeader header;
    ASSERT_TRUE(ReadAppendedHeader(reinterpret_cast<const uint8_t*>(program.data()) + original.size(),
                                   kAppendedHeaderSize, header));
    EXPECT_EQ(header.packOffset, kAppendedHeaderSize);
    EXPECT_EQ(header.previewSize, 0u);
    EXPECT_EQ(program.substr(original.size() + kAppendedHeaderSize), pack);

    // A program that carries a title already is refused.
    std::string again = program;
    EXPECT_FALSE(BundleProgram(again, pack, {}, &error));
    EXPECT_NE(error.find("already"), std::string::npos);
}

// A screen saver's preview picture lies between the block and the pack; the pack offset steps over it.
TEST(Bundle, PreviewLiesBetweenBlockAndPack) {
    std::string program = "head " + Record(0);
    const size_t end = program.size();
    const std::string preview = "BM and the rest of a picture";
    const std::string pack = WritePack({{"ksbin\\kscfg.kbn", {7}}});
    std::string error;
    ASSERT_TRUE(BundleProgram(program, pack, preview, &error)) << error;
    AppendedHeader header;
    ASSERT_TRUE(ReadAppendedHeader(reinterpret_cast<const uint8_t*>(program.data()) + end, kAppendedHeaderSize,
                                   header));
    EXPECT_EQ(header.previewSize, preview.size());
    EXPECT_EQ(header.packOffset, kAppendedHeaderSize + preview.size());
    EXPECT_EQ(program.substr(end + kAppendedHeaderSize, preview.size()), preview);
    EXPECT_EQ(program.substr(end + header.packOffset), pack);
}

TEST(Bundle, RecordsThatCannotBeTold) {
    std::string error;
    std::string none = "no record here";
    EXPECT_FALSE(BundleProgram(none, "", {}, &error));
    EXPECT_NE(error.find("no KS_RES"), std::string::npos);
    std::string two = Record(5) + "x" + Record(6);
    EXPECT_FALSE(BundleProgram(two, "", {}, &error));
    EXPECT_NE(error.find("more than one"), std::string::npos);
    // A record cut by the end of the file, or with a non-zero tail, is not a record.
    std::string cut = "abc" + Record(3).substr(0, 12);
    EXPECT_FALSE(BundleProgram(cut, "", {}, &error));
    std::string unpatched = "abc" + Record(0);
    EXPECT_TRUE(BundleProgram(unpatched, "", {}, &error));
}

}  // namespace
}  // namespace kavrin
