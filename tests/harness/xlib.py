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
