// Drops a file on a window the way a file manager does, through the X
// drag-and-drop protocol (version 5): enter, position, drop, then hands over
// the file's URI when the target asks for it. The end-to-end tests use it to
// drive the window's real drop path.
//
// Usage: xdnd_drop <window title> <absolute file path>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Shared by the helpers below; main has to open it before it calls them.
static Display* display;
// Filled in by main once the display is open. The helpers and the event loop compare and send
// these values, so they must be set before the first window is searched.
static Atom XdndAware, XdndEnter, XdndPosition, XdndStatus, XdndDrop, XdndFinished, XdndSelection, XdndActionCopy,
    UriList, NetWmName, Utf8;

static int has_title(Window window, const char* title) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = NULL;
  int found = 0;
  // The length is counted in 32-bit units, so up to 4096 bytes of the title are read. Xlib adds a
  // zero byte after the data, which lets strcmp work on it.
  if (XGetWindowProperty(display, window, NetWmName, 0, 1024, False, Utf8, &type, &format, &count, &after, &value) ==
          Success &&
      value) {
    found = strcmp((const char*)value, title) == 0;
    XFree(value);
  }
  return found;
}

// Searches depth first and returns the first window whose title matches exactly, or 0 if there is
// none. It has to go below the root's direct children, since a window manager may wrap a program's
// window in a frame of its own.
static Window find_window(Window from, const char* title) {
  if (has_title(from, title)) return from;
  Window root, parent, *children = NULL;
  unsigned int count = 0;
  if (!XQueryTree(display, from, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = find_window(children[i], title);
  // Xlib allocates the list, and leaves it null for a window without children.
  if (children) XFree(children);
  return found;
}

// Sends one protocol message. The sender's window goes in the first of the five data fields, where
// the target looks for it, and a to d fill the rest. Format 32 data is held in longs, even where a
// long has 64 bits.
static void send_message(Window target, Window source, Atom type, long a, long b, long c, long d) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)source;
  event.xclient.data.l[1] = a;
  event.xclient.data.l[2] = b;
  event.xclient.data.l[3] = c;
  event.xclient.data.l[4] = d;
  XSendEvent(display, target, False, NoEventMask, &event);
  // XSendEvent just queues the request; without the flush it could sit in the buffer while main
  // sleeps.
  XFlush(display);
}

// Compares whole seconds, so it becomes true once the difference reaches 11.
static int timed_out(time_t started) { return time(NULL) - started > 10; }

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s <window title> <file>\n", argv[0]);
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (!display) {
    fprintf(stderr, "no display\n");
    return 1;
  }
// The variable's name doubles as the atom's name. The three atoms after this group have names that
// differ from their variables and are interned by hand.
#define ATOM(name) name = XInternAtom(display, #name, False)
  ATOM(XdndAware);
  ATOM(XdndEnter);
  ATOM(XdndPosition);
  ATOM(XdndStatus);
  ATOM(XdndDrop);
  ATOM(XdndFinished);
  ATOM(XdndSelection);
  ATOM(XdndActionCopy);
  UriList = XInternAtom(display, "text/uri-list", False);
  NetWmName = XInternAtom(display, "_NET_WM_NAME", False);
  Utf8 = XInternAtom(display, "UTF8_STRING", False);

  const Window root = DefaultRootWindow(display);
  const Window target = find_window(root, argv[1]);
  if (!target) {
    fprintf(stderr, "no window titled %s\n", argv[1]);
    return 1;
  }
  // This window is not mapped. It stands for the drag source: the target sends its status and
  // finished messages to it.
  const Window source = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
  // Owning the selection makes the server send the target's request for the data to this program.
  // It must be in place before the enter message, as the target may ask early.
  XSetSelectionOwner(display, XdndSelection, source, CurrentTime);

  XWindowAttributes attributes;
  XGetWindowAttributes(display, target, &attributes);
  int x = 0, y = 0;
  Window child;
  // Takes the middle of the target window and converts it to root coordinates, which the position
  // message needs.
  XTranslateCoordinates(display, target, root, attributes.width / 2, attributes.height / 2, &x, &y, &child);

  char uri[4096];
  snprintf(uri, sizeof uri, "file://%s\r\n", argv[2]);

  // The protocol version sits in the top byte. The lowest bit stays 0, which says that the offered
  // types fit in the three fields that follow; here there is one.
  send_message(target, source, XdndEnter, 5L << 24, (long)UriList, None, None);
  // x goes in the upper 16 bits and y in the lower: 300, 200 is sent as 300 * 65536 + 200 =
  // 19661000.
  send_message(target, source, XdndPosition, 0, ((long)x << 16) | y, CurrentTime, (long)XdndActionCopy);

  const time_t started = time(NULL);
  int dropped = 0;
  while (!timed_out(started)) {
    // XNextEvent blocks when no event is waiting, which would keep the loop from reaching its time
    // limit. So the queue is checked first, with a 10 ms pause when it is empty.
    if (!XPending(display)) {
      struct timespec pause = {0, 10 * 1000 * 1000};
      nanosleep(&pause, NULL);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    // Once the drop is sent, later status messages are ignored, so the drop goes out one time.
    if (event.type == ClientMessage && event.xclient.message_type == XdndStatus && !dropped) {
      // The lowest bit of this field tells whether the target would accept a drop here.
      if (!(event.xclient.data.l[1] & 1)) {
        // Not accepted yet: ask again at the same place.
        send_message(target, source, XdndPosition, 0, ((long)x << 16) | y, CurrentTime, (long)XdndActionCopy);
        continue;
      }
      send_message(target, source, XdndDrop, 0, CurrentTime, None, None);
      dropped = 1;
    } else if (event.type == SelectionRequest) {
      // Answered at whatever point it comes, before or after the drop, since a target may look at
      // the data while the drag is still over it.
      XSelectionRequestEvent* request = &event.xselectionrequest;
      XEvent reply;
      memset(&reply, 0, sizeof reply);
      reply.xselection.type = SelectionNotify;
      reply.xselection.requestor = request->requestor;
      reply.xselection.selection = request->selection;
      reply.xselection.target = request->target;
      reply.xselection.time = request->time;
      // None tells the requestor that the conversion was refused, and it stays so for types other
      // than the URI list.
      reply.xselection.property = None;
      if (request->target == UriList) {
        // The data must be on the requestor's window before the notify event is sent, because that
        // event tells it to read the property. The length leaves out the closing zero byte.
        XChangeProperty(display, request->requestor, request->property, UriList, 8, PropModeReplace,
                        (unsigned char*)uri, (int)strlen(uri));
        reply.xselection.property = request->property;
      }
      XSendEvent(display, request->requestor, False, NoEventMask, &reply);
      XFlush(display);
    } else if (event.type == ClientMessage && event.xclient.message_type == XdndFinished) {
      XCloseDisplay(display);
      return 0;
    }
  }
  fprintf(stderr, "the drop was not finished in time\n");
  return 1;
}
