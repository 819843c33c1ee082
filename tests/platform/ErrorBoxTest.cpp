/*
 * Compares the texts shown to the user word for word: the title made from a program's path, the
 * full stop put after a message, the wording of I/O error codes and the limits named for
 * thumbnails. Each test passes plain values and checks the returned string, so the tests share no
 * state and can run in any order.
 */
#include <gtest/gtest.h>

#include "platform/ErrorBox.h"
#include "platform/Messages.h"

TEST(ErrorBox, TitleFromProgramFileName) {
  EXPECT_EQ(ApplicationTitle("/usr/local/bin/Project1"), "Project1");
  EXPECT_EQ(ApplicationTitle("Project1"), "Project1");
  // Both kinds of slash end a folder, the name is cut at its first dot, not its last, and letters
  // after the first become small.
  EXPECT_EQ(ApplicationTitle("C:\\Tools\\MY.VIEWER.EXE"), "My");
  EXPECT_EQ(ApplicationTitle("./wireVIEW"), "wireview");  // the first letter stays as it is
}

// Only the last character decides. In ASCII '.' is 46, so '/' (47) gets a stop, while '-' (45), a
// quote (39) and the stop itself do not.
TEST(ErrorBox, FullStopAddedOnlyAfterCharactersSortingAfterIt) {
  EXPECT_EQ(ErrorBoxText("File not found"), "File not found.");
  EXPECT_EQ(ErrorBoxText("I/O error 5"), "I/O error 5.");  // '5' sorts after '.'
  EXPECT_EQ(ErrorBoxText("'x' is not a valid integer value"), "'x' is not a valid integer value.");
  EXPECT_EQ(ErrorBoxText("Done."), "Done.");
  EXPECT_EQ(ErrorBoxText("Cannot create file /tmp/a b-"),
            "Cannot create file /tmp/a b-");  // '-' < '.'
  EXPECT_EQ(ErrorBoxText("Cannot create file /tmp/x/"),
            "Cannot create file /tmp/x/.");                     // '/' > '.'
  EXPECT_EQ(ErrorBoxText("ends in quote'"), "ends in quote'");  // '\'' < '.'
  EXPECT_EQ(ErrorBoxText(""), "");
}

TEST(Messages, InOutErrorTexts) {
  EXPECT_EQ(InOutErrorMessage(2), "File not found");
  EXPECT_EQ(InOutErrorMessage(3), "Invalid filename");
  EXPECT_EQ(InOutErrorMessage(4), "Too many open files");
  EXPECT_EQ(InOutErrorMessage(5), "File access denied");
  EXPECT_EQ(InOutErrorMessage(100), "Read beyond end of file");
  EXPECT_EQ(InOutErrorMessage(101), "Disk full");
  EXPECT_EQ(InOutErrorMessage(106), "Invalid numeric input");
  // A code without a wording of its own falls back to its number.
  EXPECT_EQ(InOutErrorMessage(32), "I/O error 32");
}

// The thumbnailer's limits are named in its messages from the limits themselves.
TEST(Messages, ThumbnailLimitsInWholeUnits) {
  EXPECT_EQ(ModelTooLargeForThumbnailMessage("m.obj", uint64_t{512} << 20),
            "No thumbnail of m.obj: the file is larger than 512 MB");
  EXPECT_EQ(ThumbnailOutOfMemoryMessage("m.obj", uint64_t{2} << 30),
            "No thumbnail of m.obj: it would need more than 2 GB of memory");
  // The largest unit that divides the limit evenly is used: 3 << 29 is one and a half GB, so it is
  // given as 1536 MB, and 1000 below stays in bytes.
  EXPECT_EQ(ThumbnailOutOfMemoryMessage("m.obj", uint64_t{3} << 29),
            "No thumbnail of m.obj: it would need more than 1536 MB of memory");
  EXPECT_EQ(ModelTooLargeForThumbnailMessage("m.obj", 1000),
            "No thumbnail of m.obj: the file is larger than 1000 bytes");
}
