#include "ui/gui_win.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarnpro::gui {
namespace {

// A paint that throws leaves no device context nor bitmap behind: a
// window repainted on every animation frame would otherwise run the
// process out of GDI handles.
TEST(DrawBuffered, WhatThePaintRaisesPassesWithTheDcAndBitmapDeleted) {
  // The window's DC stands in as a memory DC: the tests run without a display.
  const MemoryDc target(CreateCompatibleDC(nullptr));
  ASSERT_NE(target, nullptr);
  const RECT area{0, 0, 40, 30};
  struct Case {
    const char* name;
    bool raises;
  };
  for (const Case& c : {Case{"painted", false}, Case{"the paint raises", true}}) {
    SCOPED_TRACE(c.name);
    HDC memory = nullptr;
    HGDIOBJ bitmap = nullptr;
    bool passed = false;
    try {
      DrawBuffered(target.get(), area, [&](HDC dc, const RECT& client) {
        memory = dc;
        bitmap = GetCurrentObject(dc, OBJ_BITMAP);
        EXPECT_EQ(client.right, 40);
        FillSolid(dc, client, RGB(1, 2, 3));
        if (c.raises) throw std::runtime_error("paint");
      });
    } catch (const std::runtime_error&) {
      passed = true;
    }
    EXPECT_EQ(passed, c.raises);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(GetObjectType(memory), 0u);
    EXPECT_EQ(GetObjectType(bitmap), 0u);
  }
}

// The object a DC held is put back, so that the one selected can be
// deleted (a selected bitmap or font cannot).
TEST(Selection, PutsBackWhatTheDcHeld) {
  const MemoryDc dc(CreateCompatibleDC(nullptr));
  ASSERT_NE(dc, nullptr);
  const HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_BITMAP);
  BitmapHandle bitmap(CreateCompatibleBitmap(dc.get(), 8, 8));
  ASSERT_NE(bitmap, nullptr);
  {
    const Selection selected(dc.get(), bitmap.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), before);
  EXPECT_NE(DeleteObject(bitmap.release()), FALSE);
}

}  // namespace
}  // namespace tarnpro::gui
