"""Keys sent through the XTest extension on a connection of its own. A key reaches the X server
when the call returns, where xdotool first starts a process: gaps of a few milliseconds between
presses are kept as asked."""

import ctypes
import ctypes.util

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
_xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XKeysymToKeycode.restype = ctypes.c_ubyte
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]


class XKeys:
    def __init__(self, display: str):
        self._dpy = _x11.XOpenDisplay(display.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {display}")

    def close(self) -> None:
        if self._dpy:
            _x11.XCloseDisplay(self._dpy)
            self._dpy = None

    def _code(self, name: str) -> int:
        code = _x11.XKeysymToKeycode(self._dpy, _x11.XStringToKeysym(name.encode()))
        if not code:
            raise ValueError(f"no key for {name}")
        return code

    def tap(self, *names: str) -> None:
        """Presses the keys in order and releases them in reverse: tap("Alt_L", "space")."""
        codes = [self._code(name) for name in names]
        for code in codes:
            _xtst.XTestFakeKeyEvent(self._dpy, code, 1, 0)
        for code in reversed(codes):
            _xtst.XTestFakeKeyEvent(self._dpy, code, 0, 0)
        _x11.XFlush(self._dpy)
