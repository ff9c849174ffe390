// The main window's design: values in pixels at 96 dpi, as the platform scales them.
#pragma once

#include "platform/forms.h"

namespace design {

using namespace platform;

inline constexpr TFormDesign OrvelForm = {
    .Name = "OrvelForm",
    .Caption = "OrvelForm",
    .Left = 0,
    .Top = 0,
    .ClientWidth = 665,
    .ClientHeight = 354,
    .Color = TColor::clBtnFace,
    .Font = {.Name = "Tahoma", .Height = -11, .Color = TColor::clWindowText},
    .FormStyle = TFormStyle::fsStayOnTop,
    .Position = TPosition::poDefaultPosOnly,
};

// Off until FormCreate has set up the capture; 40 ms between ticks allows at most 25 redraws a
// second.
inline constexpr TTimerDesign Timer1 = {.Enabled = false, .Interval = 40};

// Anchored right and bottom, so a resize keeps the design's margins: 665 - 508 - 121 = 36 pixels
// on the right and 354 - 276 - 56 = 22 below.
inline constexpr TButtonDesign Button1 = {
    .Left = 508,
    .Top = 276,
    .Width = 121,
    .Height = 56,
    .Anchors = akRight | akBottom,
    .Caption = "Close App",
    .TabOrder = 0,
};

inline constexpr TTimerDesign Timer2 = {.Enabled = false, .Interval = 1000};

}  // namespace design
