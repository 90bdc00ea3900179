// The imaging layer's start-up and shut-down: tokens, counting and the checks
// of the input.
#include <gtest/gtest.h>

#include "platform/Imaging.h"
#include "platform/Thread.h"

namespace {

TEST(GdiplusStartup, EachStartupHasItsOwnTokenAndIsCountedUntilItsShutdown) {
  // The count and the call record belong to the whole process, so the test measures from their
  // present values instead of assuming zero.
  const int before = KelPlatform::GdiplusStartupCount();
  const size_t calls = KelPlatform::GdiplusCalls().size();
  const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR a = 0, b = 0;
  ASSERT_EQ(GdiplusStartup(&a, &input, nullptr), GpOk);
  ASSERT_EQ(GdiplusStartup(&b, &input, nullptr), GpOk);
  EXPECT_NE(a, 0u);
  EXPECT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(KelPlatform::GdiplusStartupCount(), before + 2);
  GdiplusShutdown(a);
  GdiplusShutdown(a);  // spent
  GdiplusShutdown(0);
  // Only the first shutdown of a counts; the spent token and 0 change nothing, leaving b's
  // start-up.
  EXPECT_EQ(KelPlatform::GdiplusStartupCount(), before + 1);
  GdiplusShutdown(b);
  EXPECT_EQ(KelPlatform::GdiplusStartupCount(), before);
  const auto record = KelPlatform::GdiplusCalls();
  // Two start-ups and four shutdowns make six entries, so shutdowns with an unknown token are
  // recorded too.
  ASSERT_EQ(record.size(), calls + 6);
  EXPECT_TRUE(record[calls].startup);
  EXPECT_EQ(record[calls].threadId, GetCurrentThreadId());
  EXPECT_EQ(record[calls].token, a);
  EXPECT_EQ(record[calls + 1].token, b);
  // In call order: a, a again, 0, b.
  const bool known[] = {true, false, false, true};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_FALSE(record[calls + 2 + i].startup);
    EXPECT_EQ(record[calls + 2 + i].known, known[i]) << i;
  }
}

TEST(GdiplusStartup, BadInputIsRefusedWithoutAToken) {
  const int before = KelPlatform::GdiplusStartupCount();
  struct Case {
    bool token;
    bool input;
    UINT version;
    BOOL suppressThread;
    bool output;
    GpStatus status;
  };
  // The last two rows differ only in the output structure: suppressing the background thread is
  // accepted only when there is one to fill.
  const Case cases[] = {
      {false, true, 1, FALSE, false, GpInvalidParameter},
      {true, false, 1, FALSE, false, GpInvalidParameter},
      {true, true, 2, FALSE, false, GpUnsupportedGdiplusVersion},
      {true, true, 1, TRUE, false, GpInvalidParameter},
      {true, true, 1, TRUE, true, GpOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const GdiplusStartupInput input = {c.version, nullptr, c.suppressThread, FALSE};
    GdiplusStartupOutput output{};
    // A value other than 0 makes it visible that a refused start-up clears the token.
    ULONG_PTR token = 77;
    const GpStatus status =
        GdiplusStartup(c.token ? &token : nullptr, c.input ? &input : nullptr, c.output ? &output : nullptr);
    EXPECT_EQ(status, c.status);
    if (c.token && status != GpOk) {
      EXPECT_EQ(token, 0u);
    }
    // Accepted start-ups are undone here, so the count at the end must equal the one at the
    // beginning.
    if (status == GpOk) GdiplusShutdown(token);
  }
  EXPECT_EQ(KelPlatform::GdiplusStartupCount(), before);
}

TEST(GdiplusStartup, TheFailureSeamAnswersItsStatus) {
  const GdiplusStartupInput input = {1, nullptr, FALSE, FALSE};
  ULONG_PTR token = 0;
  KelPlatform::SetGdiplusStartupFailure(GpOutOfMemory);
  EXPECT_EQ(GdiplusStartup(&token, &input, nullptr), GpOutOfMemory);
  // The failure setting outlasts a call, so it is reset before the next start-up and before other
  // tests run.
  KelPlatform::SetGdiplusStartupFailure(GpOk);
  EXPECT_EQ(token, 0u);
  ASSERT_EQ(GdiplusStartup(&token, &input, nullptr), GpOk);
  GdiplusShutdown(token);
}

}  // namespace
