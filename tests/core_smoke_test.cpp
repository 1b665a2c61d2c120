/*
 * Composing a default Workspace's blank layers yields a 504 by 1050 bitmap in Image3.
 */
#include <gtest/gtest.h>

#include "core/workspace.h"

TEST(CoreSmoke, ComposesBlankLayers) {
  ormel::Workspace ws;
  ormel::ComposeFinalImage(ws);
  const auto& image = std::get<ormel::Bitmap>(ws.Image3.Picture());
  EXPECT_EQ(image.Width(), 504);
  EXPECT_EQ(image.Height(), 1050);
}
