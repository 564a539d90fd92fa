#pragma once
// The window messages that the window's components speak, with the numbers Windows gives them, so
// that a component written for them reads as it would there.

enum : unsigned {
  WM_DESTROY = 0x0002,  // the form goes: sent from its destructor
  WM_CLOSE = 0x0010,    // the form is asked to close, whether it does or not
  WM_NCHITTEST = 0x0084,
  WM_NCPAINT = 0x0085,
  WM_NCACTIVATE = 0x0086,  // wParam 0: the caption is drawn inactive, else active
  WM_NCLBUTTONDOWN = 0x00A1,
  WM_NCLBUTTONUP = 0x00A2,
  WM_NCLBUTTONDBLCLK = 0x00A3,
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONUP = 0x0202,  // lParam in client coordinates
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONUP = 0x0205,
};
