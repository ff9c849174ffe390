// The null backend's own loop and pictures: timers on the loop's schedule, a close ending Run,
// copies that stay inside both pictures, the nearest-pixel rule, and pictures too large to
// hold.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>
#include <vector>

#include "platform/null/internal.h"
#include "platform/system.h"

namespace {

using namespace platform;
using null::ScreenPixel;

constexpr TFormDesign kDesign = {
    .Name = "NullForm",
    .Caption = "NullForm",
    .Left = 7,
    .Top = 9,
    .ClientWidth = 100,
    .ClientHeight = 50,
    .Color = TColor::clBtnFace,
    .Font = {.Name = "Tahoma", .Height = -11, .Color = TColor::clWindowText},
    .FormStyle = TFormStyle::fsNormal,
    .Position = TPosition::poDesigned,
};

struct PlainForm : TForm {
  explicit PlainForm(TComponent* owner) : TForm(owner, kDesign) {}
};

// The application as main makes it, for one test.
class NullLoop : public ::testing::Test {
 protected:
  NullLoop() {
    Application = &app_;
    app_.Initialize();
  }
  ~NullLoop() override {
    app_.DestroyForms();
    Application = nullptr;
  }
  TApplication app_;
};

TEST_F(NullLoop, TimersTickOnScheduleABoxReturnsAndTheMainFormsCloseEndsRun) {
  PlainForm* form = nullptr;
  app_.CreateForm(form);
  ASSERT_NE(form, nullptr);
  auto* fast = new TTimer(&app_, {.Enabled = true, .Interval = 20});
  auto* slow = new TTimer(&app_, {.Enabled = true, .Interval = 5000});
  int fast_ticks = 0, slow_ticks = 0, depth = 0, deepest = 0;
  fast->OnTimer = [&](TObject*) {
    ++depth;
    deepest = std::max(deepest, depth);
    if (++fast_ticks == 2) ShowMessagePos("a box inside a tick", -1, -1);
    if (fast_ticks == 5) null::RequestClose(*form);
    --depth;
  };
  slow->OnTimer = [&](TObject*) { ++slow_ticks; };
  const auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  app_.Run();
  const std::string said = testing::internal::GetCapturedStderr();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  EXPECT_EQ(fast_ticks, 5);
  EXPECT_EQ(slow_ticks, 0);
  EXPECT_EQ(deepest, 1);
  // Five ticks of 20 ms: not one of them came early.
  EXPECT_GE(elapsed, std::chrono::milliseconds(95));
  EXPECT_NE(said.find(": a box inside a tick\n"), std::string::npos) << said;
  EXPECT_TRUE(app_.Terminated());
}

TEST_F(NullLoop, RunEndsAtOnceWithoutAMainFormAndSaysSoWhenNoTimerRuns) {
  app_.Run();  // nothing to run
  EXPECT_FALSE(app_.Terminated());

  PlainForm* form = nullptr;
  app_.CreateForm(form);
  ASSERT_NE(form, nullptr);
  auto* stopped = new TTimer(&app_, {.Enabled = true, .Interval = 20});
  stopped->OnTimer = [stopped](TObject*) { stopped->SetEnabled(false); };
  testing::internal::CaptureStderr();
  app_.Run();  // one tick, then no timer runs and nothing could end the loop
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("no timer runs"), std::string::npos) << said;
  EXPECT_TRUE(detail::FormOnScreen(*form));
}

const null::Pixels& PixelsOf(TBitmap& bitmap) { return ImplOf(&bitmap)->pixels; }

TEST(NullPictures, CopiesTouchOnlyWhatLiesInsideBothPictures) {
  using null::kScreenHeight;
  using null::kScreenWidth;
  HDC screen = GetWindowDC(nullptr);
  ASSERT_NE(screen, nullptr);
  TBitmap bitmap;
  bitmap.SetWidth(8);
  bitmap.SetHeight(4);
  HDC into = bitmap.Canvas()->Handle();
  const null::Pixels& pixels = PixelsOf(bitmap);

  // Over the screen's bottom-right corner: what lies beyond it is not copied (black stays).
  ASSERT_TRUE(BitBlt(into, 0, 0, 8, 4, screen, kScreenWidth - 3, kScreenHeight - 2, SRCCOPY));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      const std::uint32_t expected =
          x < 3 && y < 2 ? ScreenPixel(kScreenWidth - 3 + x, kScreenHeight - 2 + y) : 0;
      EXPECT_EQ(pixels.At(x, y), expected) << x << ", " << y;
    }
  }
  // Partly off the picture's left and bottom edges: only the last row changes.
  const std::vector<std::uint32_t> before = pixels.data;
  ASSERT_TRUE(BitBlt(into, -2, 3, 8, 4, screen, 0, 0, SRCCOPY));
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(pixels.At(x, 3), x < 6 ? ScreenPixel(x + 2, 0) : 0u) << x;
  }
  EXPECT_TRUE(std::equal(before.begin(), before.begin() + 24, pixels.data.begin()));
  // Onto itself, overlapping, one column to the right: a whole shift, not a smear.
  const std::vector<std::uint32_t> row3(pixels.data.begin() + 24, pixels.data.end());
  ASSERT_TRUE(BitBlt(into, 1, 3, 7, 1, into, 0, 3, SRCCOPY));
  for (int x = 1; x < 8; ++x) EXPECT_EQ(pixels.At(x, 3), row3[x - 1]) << x;
  // Sums past INT_MAX touch nothing, and no rectangle or operation the call refuses does.
  const std::vector<std::uint32_t> kept = pixels.data;
  EXPECT_TRUE(BitBlt(into, INT_MAX, 0, INT_MAX, 4, screen, INT_MIN, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(into, 0, INT_MIN, 8, INT_MAX, screen, INT_MAX, INT_MAX, SRCCOPY));
  EXPECT_FALSE(BitBlt(into, 0, 0, 0, 4, screen, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(into, 0, 0, 8, 4, screen, 0, 0, 0x00EE0086));  // SRCPAINT
  EXPECT_EQ(pixels.data, kept);

  EXPECT_EQ(ReleaseDC(GetDesktopWindow(), screen), 1);
  EXPECT_EQ(ReleaseDC(GetDesktopWindow(), into), 0);  // a canvas's own context stays
}

struct StretchCase {
  int source_width;
  int target_width;
  TRect rect;  // where the picture is drawn on the target, one row high
  std::vector<int> shown;  // for each target column, the source column it shows
};

// Half-pixel centres, not left edges: the 3 -> 8 and 3 -> 2 rows tell the two apart.
TEST(NullPictures, StretchShowsTheSourcePixelUnderEachTargetPixelsCentre) {
  const StretchCase cases[] = {
      {3, 8, {0, 0, 8, 1}, {0, 0, 0, 1, 1, 2, 2, 2}},
      {3, 2, {0, 0, 2, 1}, {0, 2}},
      {3, 3, {0, 0, 3, 1}, {0, 1, 2}},
      {3, 5, {-2, 0, 6, 1}, {0, 1, 1, 2, 2}},  // the 3 -> 8 row from its third column
      {1, 4, {0, 0, 4, 1}, {0, 0, 0, 0}},
  };
  HDC screen = GetWindowDC(nullptr);
  for (const StretchCase& c : cases) {
    TBitmap source, target;
    source.SetWidth(c.source_width);
    source.SetHeight(1);
    target.SetWidth(c.target_width);
    target.SetHeight(1);
    ASSERT_TRUE(BitBlt(source.Canvas()->Handle(), 0, 0, c.source_width, 1, screen, 0, 0, SRCCOPY));
    target.Canvas()->StretchDraw(c.rect, &source);
    for (int x = 0; x < c.target_width; ++x) {
      EXPECT_EQ(PixelsOf(target).At(x, 0), ScreenPixel(c.shown[x], 0))
          << c.source_width << " -> " << c.rect.Width() << ", column " << x;
    }
  }
  // The same rule down the rows: 3 -> 2.
  TBitmap column, target;
  column.SetWidth(1);
  column.SetHeight(3);
  target.SetWidth(1);
  target.SetHeight(2);
  ASSERT_TRUE(BitBlt(column.Canvas()->Handle(), 0, 0, 1, 3, screen, 0, 0, SRCCOPY));
  target.Canvas()->StretchDraw({0, 0, 1, 2}, &column);
  EXPECT_EQ(PixelsOf(target).At(0, 0), ScreenPixel(0, 0));
  EXPECT_EQ(PixelsOf(target).At(0, 1), ScreenPixel(0, 2));
  ReleaseDC(GetDesktopWindow(), screen);
}

TEST(NullPictures, APictureTooLargeIsRefusedAndAFormTooLargeHoldsNoPixels) {
  TBitmap bitmap;
  bitmap.SetWidth(4);
  bitmap.SetHeight(1 << 14);
  HDC screen = GetWindowDC(nullptr);
  ASSERT_TRUE(BitBlt(bitmap.Canvas()->Handle(), 0, 0, 4, 2, screen, 0, 0, SRCCOPY));
  EXPECT_THROW(bitmap.SetWidth(1 << 13), Exception);  // 2^27 pixels
  EXPECT_EQ(bitmap.Width(), 4);
  EXPECT_EQ(bitmap.Height(), 1 << 14);
  EXPECT_EQ(PixelsOf(bitmap).At(3, 1), ScreenPixel(3, 1));  // kept as it was

  TForm form(nullptr, kDesign);
  form.SetWidth(40000);  // clamped, as on X11
  form.SetHeight(32767);
  EXPECT_EQ(form.ClientWidth(), 32767);
  EXPECT_EQ((form.Canvas()->ClipRect()), (TRect{0, 0, 32767, 32767}));
  form.Canvas()->StretchDraw(form.Canvas()->ClipRect(), &bitmap);  // drawn nowhere, no fault
  form.SetWidth(-5);
  form.SetHeight(0);
  EXPECT_EQ((form.Canvas()->ClipRect()), (TRect{0, 0, 1, 1}));
  TBitmap tiny;
  tiny.SetWidth(2);
  tiny.SetHeight(2);
  ASSERT_TRUE(BitBlt(tiny.Canvas()->Handle(), 0, 0, 2, 2, screen, 0, 0, SRCCOPY));
  form.Canvas()->StretchDraw(form.Canvas()->ClipRect(), &tiny);
  EXPECT_EQ(ImplOf(&form)->client.At(0, 0), ScreenPixel(1, 1));
  ReleaseDC(GetDesktopWindow(), screen);
}

}  // namespace
