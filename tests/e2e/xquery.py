"""Read-only questions to the X server through libX11 (ctypes, no extra packages): window
attributes, the tree, names, the focus and root properties. Polling through one connection is
cheap and precise enough to time how fast a window appears."""

import ctypes
import ctypes.util
from dataclasses import dataclass
from typing import Iterator, List, Optional

_x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong

IS_UNMAPPED, IS_UNVIEWABLE, IS_VIEWABLE = 0, 1, 2
ALL_PLANES, Z_PIXMAP = (1 << 64) - 1, 2


class _XWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("x", ctypes.c_int), ("y", ctypes.c_int),
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p), ("root", Window), ("c_class", ctypes.c_int),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p),
    ]


class _XImage(ctypes.Structure):
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
        ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
        ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
        ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
# A window may vanish between two questions; X errors then only make the answer empty.
_ignore_errors = _ERROR_HANDLER(lambda display, event: 0)

_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x11.XSetErrorHandler.argtypes = [_ERROR_HANDLER]
_x11.XDefaultRootWindow.restype = Window
_x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window,
                                      ctypes.POINTER(_XWindowAttributes)]
_x11.XTranslateCoordinates.argtypes = [
    ctypes.c_void_p, Window, Window, ctypes.c_int, ctypes.c_int,
    ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(Window)]
_x11.XQueryTree.argtypes = [
    ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
    ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x11.XFree.argtypes = [ctypes.c_void_p]
_x11.XGetImage.restype = ctypes.POINTER(_XImage)
_x11.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                           ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_x11.XDestroyImage.argtypes = [ctypes.POINTER(_XImage)]
_x11.XInternAtom.restype = Atom
_x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x11.XGetWindowProperty.argtypes = [
    ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
    ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
    ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
_x11.XGetInputFocus.argtypes = [ctypes.c_void_p, ctypes.POINTER(Window),
                                ctypes.POINTER(ctypes.c_int)]
_x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_x11.XGetSelectionOwner.restype = Window
_x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, Atom]
_x11.XGetAtomName.restype = ctypes.c_void_p
_x11.XGetAtomName.argtypes = [ctypes.c_void_p, Atom]
_x11.XSelectInput.argtypes = [ctypes.c_void_p, Window, ctypes.c_long]
_x11.XPending.argtypes = [ctypes.c_void_p]
_x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
_x11.XSetErrorHandler(_ignore_errors)

STRUCTURE_NOTIFY_MASK = 1 << 17
UNMAP_NOTIFY, MAP_NOTIFY = 18, 19


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]

ANY_PROPERTY_TYPE = 0


@dataclass
class Geometry:
    x: int  # on the screen
    y: int
    width: int
    height: int
    map_state: int
    override_redirect: bool

    @property
    def viewable(self) -> bool:
        return self.map_state == IS_VIEWABLE


class XDisplay:
    def __init__(self, name: str):
        self._dpy = _x11.XOpenDisplay(name.encode())
        if not self._dpy:
            raise RuntimeError(f"cannot open display {name}")
        self.root = _x11.XDefaultRootWindow(self._dpy)

    def close(self) -> None:
        if self._dpy:
            _x11.XCloseDisplay(self._dpy)
            self._dpy = None

    def _atom(self, name: str) -> int:
        return _x11.XInternAtom(self._dpy, name.encode(), 0)

    def geometry(self, window: int) -> Optional[Geometry]:
        attributes = _XWindowAttributes()
        if not _x11.XGetWindowAttributes(self._dpy, window, ctypes.byref(attributes)):
            return None
        x, y, child = ctypes.c_int(), ctypes.c_int(), Window()
        if not _x11.XTranslateCoordinates(self._dpy, window, self.root, 0, 0, ctypes.byref(x),
                                          ctypes.byref(y), ctypes.byref(child)):
            return None
        return Geometry(x.value, y.value, attributes.width, attributes.height,
                        attributes.map_state, bool(attributes.override_redirect))

    def children(self, window: int) -> List[int]:
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(self._dpy, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(kids), ctypes.byref(count)):
            return []
        result = [kids[i] for i in range(count.value)]
        if kids:
            _x11.XFree(kids)
        return result

    def parent(self, window: int) -> Optional[int]:
        root, parent = Window(), Window()
        kids = ctypes.POINTER(Window)()
        count = ctypes.c_uint()
        if not _x11.XQueryTree(self._dpy, window, ctypes.byref(root), ctypes.byref(parent),
                               ctypes.byref(kids), ctypes.byref(count)):
            return None
        if kids:
            _x11.XFree(kids)
        return parent.value or None

    def walk(self, window: Optional[int] = None) -> Iterator[int]:
        stack = [self.root if window is None else window]
        while stack:
            current = stack.pop()
            yield current
            stack.extend(self.children(current))

    def property(self, window: int, name: str) -> Optional[bytes]:
        kind, fmt = Atom(), ctypes.c_int()
        count, remaining = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.c_void_p()
        if _x11.XGetWindowProperty(self._dpy, window, self._atom(name), 0, 1 << 20, 0,
                                   ANY_PROPERTY_TYPE, ctypes.byref(kind), ctypes.byref(fmt),
                                   ctypes.byref(count), ctypes.byref(remaining),
                                   ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value == 8:
                return ctypes.string_at(data.value, count.value)
            # 32-bit items are longs on the client side.
            size = ctypes.sizeof(ctypes.c_long) if fmt.value == 32 else fmt.value // 8
            return ctypes.string_at(data.value, count.value * size)
        finally:
            _x11.XFree(data)

    def longs(self, window: int, name: str) -> List[int]:
        raw = self.property(window, name) or b""
        size = ctypes.sizeof(ctypes.c_long)
        return [int.from_bytes(raw[i:i + size], "little", signed=True)
                for i in range(0, len(raw) - size + 1, size)]

    def atoms(self, window: int, name: str) -> List[str]:
        """The names of the atoms a property holds (such as _NET_WM_STATE)."""
        names = []
        for atom in self.longs(window, name):
            text = _x11.XGetAtomName(self._dpy, atom)
            if text:
                names.append(ctypes.string_at(text).decode())
                _x11.XFree(text)
        return names

    def name(self, window: int) -> Optional[str]:
        raw = self.property(window, "_NET_WM_NAME") or self.property(window, "WM_NAME")
        return raw.decode("utf-8", "replace") if raw is not None else None

    def find_by_name(self, name: str) -> List[int]:
        return [w for w in self.walk() if self.name(w) == name]

    def focus(self) -> int:
        window, revert = Window(), ctypes.c_int()
        _x11.XGetInputFocus(self._dpy, ctypes.byref(window), ctypes.byref(revert))
        return window.value

    def is_inside(self, window: int, ancestor: int) -> bool:
        current: Optional[int] = window
        while current:
            if current == ancestor:
                return True
            current = self.parent(current)
            if current == self.root:
                return False
        return False

    def workarea(self) -> Geometry:
        area = self.longs(self.root, "_NET_WORKAREA")
        if len(area) >= 4:
            return Geometry(area[0], area[1], area[2], area[3], IS_VIEWABLE, False)
        whole = self.geometry(self.root)
        assert whole is not None
        return whole

    def selection_owner(self, name: str) -> int:
        return _x11.XGetSelectionOwner(self._dpy, self._atom(name))

    def pixels(self, x: int, y: int, width: int, height: int) -> bytes:
        """What the screen shows in a rectangle, as rows of 32-bit pixels (B, G, R, unused) on a
        24-bit screen; empty when the rectangle cannot be read. One request, fast enough to poll
        every millisecond."""
        image = _x11.XGetImage(self._dpy, self.root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            return b""
        try:
            img = image.contents
            if img.bits_per_pixel != 32:
                return b""
            rows = [ctypes.string_at(img.data + row * img.bytes_per_line, width * 4)
                    for row in range(height)]
            return b"".join(rows)
        finally:
            _x11.XDestroyImage(image)

    def watch_maps(self, window: int) -> None:
        """From now on, the window's maps and unmaps are kept for map_events()."""
        _x11.XSelectInput(self._dpy, window, STRUCTURE_NOTIFY_MASK)
        _x11.XSync(self._dpy, 0)

    def map_events(self) -> List[str]:
        """The maps and unmaps of watched windows since the last call, in order: "map", "unmap"."""
        _x11.XSync(self._dpy, 0)
        seen = []
        event = _XEvent()
        while _x11.XPending(self._dpy):
            _x11.XNextEvent(self._dpy, ctypes.byref(event))
            if event.type in (MAP_NOTIFY, UNMAP_NOTIFY):
                seen.append("map" if event.type == MAP_NOTIFY else "unmap")
        return seen

    def sync(self) -> None:
        _x11.XSync(self._dpy, 0)
