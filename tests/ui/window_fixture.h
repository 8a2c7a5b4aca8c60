// A clean window table, a 640 x 480 screen, 16 ms frames and a renderer that records quads.
#pragma once
#include "core/frame_timer.h"
#include "core/globals.h"
#include "ui/window.h"
#include "ui/window_surface.h"
#include <gtest/gtest.h>

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitWindowTable();
        g_nScreenWidth = 640;
        g_nScreenHeight = 480;
        g_bAppActive = 1;
        g_FrameTimer.m_dwLastElapsed = 16;
        rec.m_bRecord = true;
        SetWindowRenderer(&rec);
    }
    void TearDown() override {
        CloseAllWindows();
        SetWindowRenderer(nullptr);
    }
    // Frames of UpdateAllWindows until the flags hold bits (at most limit).
    static int FramesUntil(CWindow& w, WORD bits, int limit = 100) {
        for (int n = 1; n <= limit; ++n) {
            UpdateAllWindows();
            if ((w.m_wFlags & bits) == bits) return n;
        }
        return -1;
    }
    static int Slot(const CWindowBase* w) {
        for (int i = 0; i < MAX_WINDOW; ++i)
            if (g_apWindow[i] == w) return i;
        return -1;
    }
    CWindowRenderer rec;
};
