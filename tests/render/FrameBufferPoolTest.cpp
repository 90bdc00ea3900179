// The road's 16-bit working buffers are reused across frames.
#include <gtest/gtest.h>

#include "agent/FrameBufferPool.h"

namespace {

TEST(FrameBufferPool, ABufferGivenBackIsHandedOutAgainToWhatItFits) {
  KEL::TrimFrameBuffers();
  uint16_t* first = nullptr;
  {
    KEL::FrameBuffer16 b = KEL::TakeFrameBuffer16(1000);
    ASSERT_NE(b, nullptr);
    first = b.get();
    b[999] = 7;  // the whole count is usable
  }
  {
    KEL::FrameBuffer16 same = KEL::TakeFrameBuffer16(1000);
    EXPECT_EQ(same.get(), first);
  }
  {
    KEL::FrameBuffer16 smaller = KEL::TakeFrameBuffer16(600);  // fits, not more than twice its size
    EXPECT_EQ(smaller.get(), first);
  }
  {
    KEL::FrameBuffer16 larger = KEL::TakeFrameBuffer16(1001);
    KEL::FrameBuffer16 tiny = KEL::TakeFrameBuffer16(100);  // would waste the kept buffer
    EXPECT_NE(larger.get(), first);
    EXPECT_NE(tiny.get(), first);
  }
  EXPECT_EQ(KEL::TakeFrameBuffer16(0), nullptr);
  EXPECT_EQ(KEL::TakeFrameBuffer16(SIZE_MAX), nullptr);
  KEL::TrimFrameBuffers();  // everything kept is freed (lsan)
}

}  // namespace
