// Key codes as the program sees them: an ordinary key is its code page 437 byte (the control
// keys 1 to 31 among them), an extended key is 256 + the PC keyboard's scan code.
#pragma once

namespace quillet::platform {

// Control keys: the byte the key gives.
inline constexpr int kKeyCtrlA = 1;
inline constexpr int kKeyCtrlB = 2;
inline constexpr int kKeyCtrlC = 3;
inline constexpr int kKeyCtrlD = 4;
inline constexpr int kKeyCtrlE = 5;
inline constexpr int kKeyCtrlF = 6;
inline constexpr int kKeyCtrlG = 7;
inline constexpr int kKeyBackspace = 8;  // Ctrl-H
inline constexpr int kKeyTab = 9;        // Ctrl-I
inline constexpr int kKeyCtrlJ = 10;
inline constexpr int kKeyEnter = 13;  // Ctrl-M
inline constexpr int kKeyCtrlR = 18;
inline constexpr int kKeyCtrlS = 19;
inline constexpr int kKeyCtrlT = 20;
inline constexpr int kKeyCtrlU = 21;
inline constexpr int kKeyCtrlV = 22;
inline constexpr int kKeyCtrlW = 23;
inline constexpr int kKeyCtrlX = 24;
inline constexpr int kKeyCtrlY = 25;
inline constexpr int kKeyCtrlZ = 26;
inline constexpr int kKeyEsc = 27;
inline constexpr int kKeyCtrlBackslash = 28;
inline constexpr int kKeyCtrlRightBracket = 29;
inline constexpr int kKeyCtrlCaret = 30;
inline constexpr int kKeyCtrlUnderscore = 31;

// Extended keys: 256 + the scan code.
inline constexpr int kKeyExtended = 256;
inline constexpr int kKeyCtrlAt = kKeyExtended + 3;  // Ctrl-@: 0x00, then scan code 3
inline constexpr int kKeyAltD = 288;
inline constexpr int kKeyAltC = 302;
inline constexpr int kKeyF1 = 315;  // F1..F10: 315..324
inline constexpr int kKeyF10 = 324;
inline constexpr int kKeyHome = 327;
inline constexpr int kKeyUp = 328;
inline constexpr int kKeyPgUp = 329;
inline constexpr int kKeyLeft = 331;
inline constexpr int kKeyRight = 333;
inline constexpr int kKeyEnd = 335;
inline constexpr int kKeyDown = 336;
inline constexpr int kKeyPgDn = 337;
inline constexpr int kKeyIns = 338;
inline constexpr int kKeyDel = 339;
inline constexpr int kKeyShiftF1 = 340;  // ..349
inline constexpr int kKeyCtrlF1 = 350;   // ..359
inline constexpr int kKeyAltF1 = 360;    // ..369
inline constexpr int kKeyAltF10 = 369;
inline constexpr int kKeyCtrlLeft = 371;
inline constexpr int kKeyCtrlRight = 372;
inline constexpr int kKeyCtrlEnd = 373;
inline constexpr int kKeyCtrlPgDn = 374;
inline constexpr int kKeyCtrlHome = 375;
inline constexpr int kKeyCtrlPgUp = 388;
inline constexpr int kKeyF11 = 389;
inline constexpr int kKeyF12 = 390;
inline constexpr int kKeyShiftF11 = 391;  // F12: one more
inline constexpr int kKeyCtrlF11 = 393;
inline constexpr int kKeyAltF11 = 395;
inline constexpr int kKeyCtrlUp = 397;
inline constexpr int kKeyCtrlDown = 401;
inline constexpr int kKeyCtrlIns = 402;
inline constexpr int kKeyCtrlDel = 403;
inline constexpr int kKeyAltHome = 407;
inline constexpr int kKeyAltUp = 408;
inline constexpr int kKeyAltPgUp = 409;
inline constexpr int kKeyAltLeft = 411;
inline constexpr int kKeyAltRight = 413;
inline constexpr int kKeyAltEnd = 415;
inline constexpr int kKeyAltDown = 416;
inline constexpr int kKeyAltPgDn = 417;
inline constexpr int kKeyAltIns = 418;
inline constexpr int kKeyAltDel = 419;

}  // namespace quillet::platform
