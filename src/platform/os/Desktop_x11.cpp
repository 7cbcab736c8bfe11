// Windows of other programs on an X display, reached through the X protocol (xcb) on a connection
// of its own, so it works whatever Qt platform the program runs on.

#include "platform/os/Desktop_p.h"
#include "platform/os/Logging.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace zq::os::detail {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect
{
    void operator()(xcb_connection_t *c) const { xcb_disconnect(c); }
};

// Longest title or window list read, in 32-bit units.
constexpr uint32_t kMaxPropertyLength = 1 << 16;

// What the X server calls an atom of that name; XCB_ATOM_NONE when no client made it yet (then
// no window can carry it either).
xcb_atom_t existingAtom(xcb_connection_t *c, const char *name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

Reply<xcb_get_property_reply_t> property(xcb_connection_t *c, xcb_window_t window, xcb_atom_t name,
                                         xcb_atom_t type)
{
    if (name == XCB_ATOM_NONE)
        return nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, name, type, 0, kMaxPropertyLength), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return nullptr;
    return reply;
}

QList<uint32_t> ids(const xcb_get_property_reply_t *reply)
{
    QList<uint32_t> list;
    if (!reply || reply->format != 32)
        return list;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply));
    const int count = xcb_get_property_value_length(reply) / 4;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.append(values[i]);
    return list;
}

struct Atoms
{
    xcb_atom_t clientList, supported, closeWindow, netName, utf8, protocols, deleteWindow;
};

QString title(xcb_connection_t *c, xcb_window_t window, const Atoms &atoms)
{
    if (atoms.utf8 != XCB_ATOM_NONE)
        if (const auto name = property(c, window, atoms.netName, atoms.utf8))
            return QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name.get())),
                                     xcb_get_property_value_length(name.get()));
    const auto name = property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY);
    if (!name || name->format != 8)
        return QString();
    const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(name.get())),
                           xcb_get_property_value_length(name.get()));
    // The old title property is Latin-1 (STRING) unless its type says UTF-8.
    return name->type == atoms.utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes);
}

bool sendClose(xcb_connection_t *c, xcb_window_t target, xcb_window_t window, xcb_atom_t type,
               std::initializer_list<uint32_t> data, uint32_t mask)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (uint32_t value : data)
        event.data.data32[i++] = value;
    const Reply<xcb_generic_error_t> error(xcb_request_check(
        c, xcb_send_event_checked(c, 0, target, mask, reinterpret_cast<const char *>(&event))));
    if (error) {
        qCWarning(lcOs) << "the X server refused the request to close window" << Qt::hex << window
                        << "(X error" << Qt::dec << error->error_code << ")";
        return false;
    }
    return true;
}

} // namespace

bool closeX11WindowByCaption(const QString &caption)
{
    const QByteArray display = qgetenv("DISPLAY");
    if (display.isEmpty()) {
        const bool wayland = qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
        qCWarning(lcOs) << "no window" << caption << "closed:"
                        << (wayland ? "a Wayland desktop lets no program close the windows of another"
                                    : "there is no X display (DISPLAY is not set)");
        return false;
    }
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, &screenNumber));
    xcb_connection_t *c = connection.get();
    if (const int error = xcb_connection_has_error(c)) {
        qCWarning(lcOs) << "no window" << caption << "closed: the X display" << display
                        << "cannot be reached (xcb error" << error << ")";
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0) {
        qCWarning(lcOs) << "no window" << caption << "closed: the X display" << display << "has no screen"
                        << screenNumber;
        return false;
    }
    const xcb_window_t root = screens.data->root;
    const Atoms atoms{existingAtom(c, "_NET_CLIENT_LIST"),  existingAtom(c, "_NET_SUPPORTED"),
                      existingAtom(c, "_NET_CLOSE_WINDOW"), existingAtom(c, "_NET_WM_NAME"),
                      existingAtom(c, "UTF8_STRING"),       existingAtom(c, "WM_PROTOCOLS"),
                      existingAtom(c, "WM_DELETE_WINDOW")};

    // The programs' windows as the window manager lists them; without a manager, the top-level
    // windows themselves.
    const auto managed = property(c, root, atoms.clientList, XCB_ATOM_WINDOW);
    QList<uint32_t> windows = ids(managed.get());
    if (!managed) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
                windows.append(children[i]);
        }
    }
    xcb_window_t found = XCB_WINDOW_NONE;
    for (uint32_t window : std::as_const(windows))
        if (title(c, window, atoms) == caption) {
            found = window;
            break;
        }
    if (found == XCB_WINDOW_NONE) {
        qCInfo(lcOs) << "no window" << caption << "on the X display" << display
                     << (qEnvironmentVariableIsSet("WAYLAND_DISPLAY")
                             ? "(the windows of Wayland programs cannot be reached)"
                             : "");
        return false;
    }

    // A manager that offers it closes the window as its own close button does.
    if (managed && atoms.closeWindow != XCB_ATOM_NONE &&
        ids(property(c, root, atoms.supported, XCB_ATOM_ATOM).get()).contains(atoms.closeWindow)) {
        constexpr uint32_t kSourceUser = 2; // on the user's behalf, as a task bar asks
        return sendClose(c, root, found, atoms.closeWindow, {XCB_CURRENT_TIME, kSourceUser},
                         XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    }
    // Otherwise the window is asked itself, when it accepts being asked: closing it by force
    // would end its program without its consent.
    if (atoms.deleteWindow == XCB_ATOM_NONE ||
        !ids(property(c, found, atoms.protocols, XCB_ATOM_ATOM).get()).contains(atoms.deleteWindow)) {
        qCWarning(lcOs) << "window" << caption << "does not accept a request to close";
        return false;
    }
    return sendClose(c, found, found, atoms.protocols, {atoms.deleteWindow, XCB_CURRENT_TIME},
                     XCB_EVENT_MASK_NO_EVENT);
}

} // namespace zq::os::detail
