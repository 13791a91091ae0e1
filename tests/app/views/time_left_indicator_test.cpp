/*
 * Checks that the time-left indicator always paints solid green, whatever its limit, range,
 * thresholds or value, and that rendering a region paints that region and nothing around it.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "app/views/time_left_indicator.h"
#include "tests/support/ui/ui_test.h"

namespace quorbly {
namespace {

using platform::ui::test_support::UiTest;

class TimeLeftIndicatorTest : public UiTest {};

TEST_F(TimeLeftIndicatorTest, IsSolidGreenWhateverItsValues) {
  TimeLeftIndicator indicator;
  indicator.resize(330, 10);
  EXPECT_FALSE(indicator.recording_limit());
  indicator.set_recording_limit(2700.0);
  EXPECT_EQ(indicator.recording_limit(), 2700.0);
  // With warning at 4 and critical at 7, these values fall below warning, between the two, past
  // critical and at the maximum.
  for (double value : {0.0, 5.0, 8.0, 20.0}) {
    indicator.set_min_value(0.0);
    indicator.set_max_value(20.0);
    indicator.set_warning_value(4.0);
    indicator.set_critical_value(7.0);
    indicator.set_double_value(value);
    QImage picture = indicator.grab().toImage();
    // The first pixel, the middle and the last pixel of the 330 x 10 widget.
    for (QPoint p : {QPoint(0, 0), QPoint(165, 5), QPoint(329, 9)}) {
      EXPECT_EQ(picture.pixelColor(p), QColor(0, 255, 0)) << value;
    }
  }
}

TEST_F(TimeLeftIndicatorTest, PaintsExactlyThePartAskedToBeRedrawn) {
  TimeLeftIndicator indicator;
  indicator.resize(100, 10);
  QImage picture(100, 10, QImage::Format_ARGB32);
  picture.fill(Qt::white);
  // The 30-pixel-wide region lands at x 20, so x 20 to 49 turn green while x 10 and 60 keep the
  // white fill.
  indicator.render(&picture, QPoint(20, 0), QRegion(20, 0, 30, 10),
                   QWidget::RenderFlags(QWidget::DrawChildren));
  EXPECT_EQ(picture.pixelColor(10, 5), QColor(Qt::white));
  EXPECT_EQ(picture.pixelColor(25, 5), QColor(0, 255, 0));
  EXPECT_EQ(picture.pixelColor(60, 5), QColor(Qt::white));
}

}  // namespace
}  // namespace quorbly
