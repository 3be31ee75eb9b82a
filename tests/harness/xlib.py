"""Xlib and XTEST through ctypes, with the prototypes the tests' own X clients use."""

import ctypes
import ctypes.util
import functools

_ARGUMENTS = {
    "XOpenDisplay": (ctypes.c_void_p, [ctypes.c_char_p]),
    "XCloseDisplay": (ctypes.c_int, [ctypes.c_void_p]),
    "XDefaultRootWindow": (ctypes.c_ulong, [ctypes.c_void_p]),
    "XStringToKeysym": (ctypes.c_ulong, [ctypes.c_char_p]),
    "XKeysymToKeycode": (ctypes.c_ubyte, [ctypes.c_void_p, ctypes.c_ulong]),
    "XGrabKey": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                ctypes.c_int, ctypes.c_int]),
    "XInternAtom": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
    "XCreateSimpleWindow": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                             ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                             ctypes.c_ulong]),
    "XSetSelectionOwner": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]),
    "XGetSelectionOwner": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong]),
    "XCreateWindow": (ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_uint, ctypes.c_void_p,
                                       ctypes.c_ulong, ctypes.c_void_p]),
    "XMapWindow": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong]),
    "XLowerWindow": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong]),
    "XDestroyWindow": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_ulong]),
    "XSync": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    "XFlush": (ctypes.c_int, [ctypes.c_void_p]),
    "XPending": (ctypes.c_int, [ctypes.c_void_p]),
    "XNextEvent": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p]),
}


@functools.cache
def x11():
    library = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    for name, (result, arguments) in _ARGUMENTS.items():
        function = getattr(library, name)
        function.restype, function.argtypes = result, arguments
    return library


@functools.cache
def xtest():
    library = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst"))
    library.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    return library


def keycode(display, keysym_name):
    library = x11()
    return library.XKeysymToKeycode(display, library.XStringToKeysym(keysym_name.encode()))


def selection_owner(display_name, selection):
    """The window owning `selection` on the display (0 when nobody owns it)."""
    library = x11()
    display = library.XOpenDisplay(display_name.encode())
    if not display:
        return 0
    try:
        return library.XGetSelectionOwner(display, library.XInternAtom(display, selection.encode(), False))
    finally:
        library.XCloseDisplay(display)


class _SetWindowAttributes(ctypes.Structure):
    _fields_ = [
        ("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
        ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong),
    ]


class Backdrop:
    """A plain window of one colour that the X server paints itself, placed exactly where
    asked (no window manager moves it) and below every other window: something known to lie
    below the window under test.
    Open until close(), which must come before the display ends (Xlib ends the process
    when its display goes away); it is a context manager for that."""

    CW_BACK_PIXEL = 1 << 1
    CW_OVERRIDE_REDIRECT = 1 << 9

    def __init__(self, display_name, x, y, width, height, pixel=0xFFFFFF):
        library = x11()
        self.display = library.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError(f"cannot open display {display_name}")
        attributes = _SetWindowAttributes(background_pixel=pixel, override_redirect=1)
        self.window = library.XCreateWindow(self.display, library.XDefaultRootWindow(self.display), x, y, width,
                                            height, 0, 0, 1, None, self.CW_BACK_PIXEL | self.CW_OVERRIDE_REDIRECT,
                                            ctypes.byref(attributes))
        library.XMapWindow(self.display, self.window)
        library.XLowerWindow(self.display, self.window)
        library.XSync(self.display, False)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.display:
            library = x11()
            library.XDestroyWindow(self.display, self.window)
            library.XCloseDisplay(self.display)
            self.display = None
