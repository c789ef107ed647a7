// What the client reads from files before and while they are sent: image sizes and kinds, sizes
// as text, waveforms of voice messages, the window's copies, and bodies streamed from disk.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <vector>

#include "lib/AttachmentFileInfo.hpp"
#include "lib/Base64.hpp"
#include "lib/BodyPieceReader.hpp"
#include "lib/FileStaging.hpp"
#include "lib/VoiceWaveform.hpp"

namespace nerix {
namespace {

namespace fs = std::filesystem;

// Gives each test its own scratch directory under the system temp directory and removes it
// afterwards. Files written through write() land there, so a test can only see its own bytes and
// nothing it wrote outlives it.
class FilesTest : public ::testing::Test {
 protected:
  // remove_all is called with an error_code so that it reports failure instead of throwing. A
  // destructor that threw would end the run. This also covers tests that never created the
  // directory.
  ~FilesTest() override {
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  }
  // Creates the directory on first use. The ofstream is a temporary, so it is flushed and closed
  // at the end of that statement, before the path is returned and read by the code under test.
  // Opening it in the default mode truncates, so writing an existing name replaces the old
  // content.
  fs::path write(const std::string& name, const std::string& bytes) {
    fs::create_directories(directory);
    std::ofstream(directory / name, std::ios::binary) << bytes;
    return directory / name;
  }
  // Built from the running test's name when the fixture is constructed, when current_test_info()
  // is set. This keeps tests from sharing or deleting each other's files. It is a const member, so
  // every write() of one test uses the same directory.
  const fs::path directory =
      fs::temp_directory_path() /
      ("nerix-files-test-" +
       std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
};

TEST_F(FilesTest, ImageSizesComeFromTheHeaders) {
  // The explicit lengths on this literal and on the three below are needed because the bytes
  // contain NULs. A std::string built from the bare literal would stop at the first NUL and the
  // header would be cut short.
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x01\x2c\0\0\0\xc8\x08\x06\0\0\0", 29);
  const std::string gif("GIF89a\x40\x01\xf0\x00\0\0", 12);
  // Start of image, an application segment, then a baseline frame of 640 × 480.
  const std::string jpeg(
      "\xff\xd8\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x01\xe0\x02\x80"
      "\x03\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00",
      30);
  std::string webp("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0\x1f\x00\x00\x0f\x00\x00", 30);
  const struct {
    std::string name;
    std::string bytes;
    int width;
    int height;
  } images[] = {{"a.png", png, 300, 200},
                {"b.gif", gif, 320, 240},
                {"c.jpg", jpeg, 640, 480},
                {"d.webp", webp, 32, 16}};
  // ASSERT_TRUE returns from the whole test on a missing size, so `size` is never dereferenced
  // when empty. Cases after a failing image are then not checked.
  for (const auto& image : images) {
    const auto size = AttachmentFileInfo::readImageSize(write(image.name, image.bytes));
    ASSERT_TRUE(size) << image.name;
    EXPECT_EQ(size->width, image.width) << image.name;
    EXPECT_EQ(size->height, image.height) << image.name;
  }
  // Cut-off PNG and JPEG headers and plain text must all give an empty result, not a zero size.
  // Each one is written to the same name "broken", and each write replaces the one before.
  for (const auto& broken : {std::string("\x89PNG\r\n"), std::string("\xff\xd8\xff\xe0\x00\x01"),
                             std::string("not an image at all")}) {
    EXPECT_FALSE(AttachmentFileInfo::readImageSize(write("broken", broken)));
  }
  // A path that was never written must yield an empty result rather than an exception. A throw
  // would fail the test.
  EXPECT_FALSE(AttachmentFileInfo::readImageSize(directory / "missing.png"));
}

// The media type is read case-insensitively and its parameters are ignored. When the type is
// empty, the file name's extension decides. An SVG name or an SVG type each rule out embedding on
// their own, whatever the other says. TIFF is not embeddable.
TEST(AttachmentFileInfo, KindsAndSizesReadAsTheWindowShowsThem) {
  EXPECT_TRUE(AttachmentFileInfo::isEmbeddableImage("image/PNG; charset=x", "x"));
  EXPECT_TRUE(AttachmentFileInfo::isEmbeddableImage("", "photo.JPG"));
  EXPECT_FALSE(AttachmentFileInfo::isEmbeddableImage("image/png", "trick.svg"));
  EXPECT_FALSE(AttachmentFileInfo::isEmbeddableImage("image/svg+xml", "a.png"));
  EXPECT_FALSE(AttachmentFileInfo::isEmbeddableImage("image/tiff", "a.tiff"));
  EXPECT_EQ(AttachmentFileInfo::iconKind("audio/ogg", "a"), "audio");
  EXPECT_EQ(AttachmentFileInfo::iconKind("", "paper.pdf"), "pdf");
  EXPECT_EQ(AttachmentFileInfo::iconKind("", "notes.md"), "text");
  EXPECT_EQ(AttachmentFileInfo::iconKind("", "backup.tar"), "archive");
  EXPECT_EQ(AttachmentFileInfo::iconKind("", "main.cpp"), "code");
  EXPECT_EQ(AttachmentFileInfo::iconKind("", "blob"), "file");
  // An extension with no known type, or no extension at all, falls back to the generic
  // octet-stream type.
  EXPECT_EQ(AttachmentFileInfo::typeForName("x.PNG"), "image/png");
  EXPECT_EQ(AttachmentFileInfo::typeForName("x"), "application/octet-stream");
  // Steps are 1024-based with one decimal, except exactly zero, which prints bare. For example,
  // 1536 / 1024 = 1.5 KB, 26214400 = 25 × 1024² gives 25.0 MB, and 5368709120 = 5 × 1024³ gives
  // 5.0 GB. GB is the largest unit, so 1024⁴ bytes reads 1024.0 GB.
  const std::pair<std::uint64_t, const char*> sizes[] = {{0, "0 B"},
                                                         {512, "512.0 B"},
                                                         {1536, "1.5 KB"},
                                                         {26214400, "25.0 MB"},
                                                         {5368709120, "5.0 GB"},
                                                         {1099511627776ULL, "1024.0 GB"}};
  for (const auto& [bytes, text] : sizes) {
    EXPECT_EQ(AttachmentFileInfo::formatFileSize(bytes), text);
  }
}

// At 1000 samples a second, each 100-sample slice is a tenth. Values are relative to the loudest
// slice: the first slice's RMS of 0.5 maps to 255 and the second slice's 0.125 to 128. The third
// slice is silent, so it reads 0.
TEST(VoiceWaveform, IsTheRelativeLoudnessOfEachTenthOfASecond) {
  const int rate = 1000;
  std::vector<float> samples(rate * 2, 0.0f);           // two seconds: 20 slices
  for (int i = 0; i < 100; ++i) samples[i] = 0.5f;      // first slice loud
  for (int i = 100; i < 200; ++i) samples[i] = 0.125f;  // second a quarter of it
  const auto wave = VoiceWaveform::fromSamples(samples, rate);
  // 2000 samples at a rate of 1000 are two seconds.
  EXPECT_EQ(wave.durationSeconds, 2);
  const auto bytes = base64Decode(wave.waveform);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 20u);
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 255);
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]), 128);  // sqrt(1/4) of 255, rounded
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[2]), 0);

  // Sixty seconds is 600 tenths, more than the 256 values kept. With every slice at zero, the
  // loudest slice is zero too, and the values must still come out as zeros.
  const std::vector<float> silence(rate * 60, 0.0f);
  const auto quiet = VoiceWaveform::fromSamples(silence, rate);
  const auto quietBytes = base64Decode(quiet.waveform);
  ASSERT_TRUE(quietBytes);
  EXPECT_EQ(quietBytes->size(), 256u) << "a long recording is at most 256 values";
  EXPECT_EQ(*quietBytes, std::string(256, '\0')) << "silence is zeros, not NaN";
  EXPECT_EQ(quiet.durationSeconds, 60);

  // No samples at all still report one second, so a duration of 1 is the floor.
  EXPECT_EQ(VoiceWaveform::fromSamples({}, rate).durationSeconds, 1);
  // An estimate from the byte count alone gives a duration but no waveform: 12,600 bytes read as
  // 13 seconds.
  EXPECT_EQ(VoiceWaveform::fromFileSize(12'600).durationSeconds, 13);
  EXPECT_TRUE(VoiceWaveform::fromFileSize(12'600).waveform.empty());
}

// A copy is announced with a label, a type and a byte count. It is then filled by append() and
// handed out by finish() only when the bytes match the count. The label never becomes part of the
// path: the file gets a generated "upload-" name inside the staging directory.
TEST_F(FilesTest, TheWindowsCopiesHaveGeneratedNamesAndGoWithTheirLastHolder) {
  FileStaging staging(directory / "uploads", Logger("FileStaging"));
  const auto id = staging.begin("../../etc/passwd", "text/plain", 6);
  ASSERT_TRUE(id);
  EXPECT_TRUE(staging.append(*id, "abc"));
  EXPECT_TRUE(staging.append(*id, "def"));
  auto file = staging.finish(*id);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name(), "../../etc/passwd") << "the name is a label";
  EXPECT_EQ(file->path().parent_path(), directory / "uploads");
  EXPECT_TRUE(file->path().filename().string().starts_with("upload-"));
  EXPECT_EQ(fs::file_size(file->path()), 6u);
  const auto path = file->path();
  file.reset();
  EXPECT_FALSE(fs::exists(path)) << "the copy goes with its last holder";

  // Two bytes are announced and three appended, so the append is refused. After that the id's
  // finish() yields nothing.
  const auto tooMuch = staging.begin("a", "", 2);
  EXPECT_FALSE(staging.append(*tooMuch, "abc"));
  EXPECT_FALSE(staging.finish(*tooMuch)) << "more bytes than announced drop the copy";
  const auto short_ = staging.begin("b", "", 5);
  EXPECT_TRUE(staging.append(*short_, "ab"));
  EXPECT_FALSE(staging.finish(*short_)) << "missing bytes drop it too";
  // Failed copies must not stay pending or leave partial files behind. This check also confirms
  // that the finished copy was removed by the reset above.
  EXPECT_EQ(staging.pending(), 0u);
  EXPECT_TRUE(fs::is_empty(directory / "uploads"));
}

// Pieces are read in order: in-memory strings, and files named with the size they are expected to
// have. total() is the sum of the announced sizes: 4 + file + 4.
TEST_F(FilesTest, AStreamedBodyReadsFilesInChunksAndRefusesAChangedOne) {
  // Two full chunks plus 10 bytes, so the file alone takes three reads.
  const std::string big(BodyPieceReader::CHUNK_SIZE * 2 + 10, 'b');
  const auto file = write("big", big);
  const std::vector<BodyPiece> pieces{std::string("head"), DiskFile{file, big.size()},
                                      std::string("tail")};
  BodyPieceReader reader(pieces);
  EXPECT_EQ(reader.total(), big.size() + 8);
  std::string sent;
  std::size_t chunks = 0;
  while (const auto chunk = reader.next()) {
    EXPECT_LE(chunk->size(), BodyPieceReader::CHUNK_SIZE);
    sent += *chunk;
    ++chunks;
  }
  EXPECT_TRUE(sent == "head" + big + "tail");
  // Five chunks means pieces are never merged into one read. "head" is one chunk, the file is
  // three (CHUNK, CHUNK, 10) and "tail" is one. Filling chunks across pieces would give
  // ceil((2·CHUNK + 18) / CHUNK) = 3 instead.
  EXPECT_EQ(chunks, 5u);
  EXPECT_EQ(reader.sent(), reader.total());

  // The announced size is one more than the file holds. The reader throws on the first next(),
  // before sending anything, rather than sending a body whose length differs from total().
  const std::vector<BodyPiece> stale{DiskFile{file, big.size() + 1}};
  BodyPieceReader changed(stale);
  EXPECT_THROW(changed.next(), TransportError);
  // A file that is not there fails the same way, as a TransportError and not as another exception
  // type.
  const std::vector<BodyPiece> missing{DiskFile{directory / "gone", 1}};
  BodyPieceReader gone(missing);
  EXPECT_THROW(gone.next(), TransportError);
}

}  // namespace
}  // namespace nerix
