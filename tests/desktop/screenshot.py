#!/usr/bin/env python3
# Saves the whole X screen as a PNG, windows and all:
#   /usr/bin/python3 tests/desktop/screenshot.py FILE.png
import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

root = Gdk.get_default_root_window()
pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
if pixbuf is None:
    sys.exit("screenshot: the screen could not be read")
pixbuf.savev(sys.argv[1], "png", [], [])
