// The GTK window behind ui::Window: a label with the window's text and, while
// the window accepts file drags, an asynchronous drop target for file lists.
//
// A drag is reported when it enters: the target reads the dragged file list
// right away (a drop target may ask for the data before the drop) and reports
// it once it has arrived. A drop reads it again and finishes the drop before
// reporting it, as the handler may end the process.

#include "ui/GtkBackend.h"

#include <gtkmm.h>

#include <memory>

namespace ui::detail {

class GtkWindowPeer {
public:
    explicit GtkWindowPeer(Window& owner);
    ~GtkWindowPeer();

    Window& owner;
    Gtk::Window window;
    Gtk::Label label;
    GtkDropTargetAsync* target = nullptr;  // the widget owns it while it is added
    // Shared with pending reads, which outlive the peer: cleared when it goes.
    std::shared_ptr<GtkWindowPeer*> self;
};

namespace {

Glib::RefPtr<Glib::MainLoop>& MainLoop()
{
    static Glib::RefPtr<Glib::MainLoop> loop;
    return loop;
}

// A drag carries file names when it offers a file list, either as the GDK
// type (a drag inside this process) or as a URI list (from another program).
GdkContentFormats* FileFormats()
{
    GdkContentFormatsBuilder* builder = gdk_content_formats_builder_new();
    gdk_content_formats_builder_add_gtype(builder, GDK_TYPE_FILE_LIST);
    gdk_content_formats_builder_add_mime_type(builder, "text/uri-list");
    return gdk_content_formats_builder_free_to_formats(builder);
}

struct PendingRead {
    std::shared_ptr<GtkWindowPeer*> peer;
    bool drop = false;
};

void OnFilesRead(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<PendingRead> read(static_cast<PendingRead*>(data));
    GdkDrop* drop = GDK_DROP(source);
    GError* error = nullptr;
    const GValue* value = gdk_drop_read_value_finish(drop, result, &error);
    DragContent content;
    if (value && G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) {
        content.hasFiles = true;
        auto* list = static_cast<GdkFileList*>(g_value_get_boxed(value));
        GSList* files = gdk_file_list_get_files(list);
        for (GSList* item = files; item; item = item->next) {
            // Files that are not on a local file system have no path.
            if (char* path = g_file_get_path(G_FILE(item->data))) {
                content.paths.emplace_back(path);
                g_free(path);
            }
        }
        g_slist_free(files);
    }
    if (error)
        g_error_free(error);
    if (read->drop)
        gdk_drop_finish(drop, content.hasFiles ? GDK_ACTION_COPY : GdkDragAction(0));
    GtkWindowPeer* peer = *read->peer;
    if (!peer)
        return;
    if (read->drop)
        peer->owner.DeliverDropped(content);
    else
        peer->owner.DeliverDragEntered(content);
}

void ReadFiles(GtkWindowPeer* peer, GdkDrop* drop, bool isDrop)
{
    auto* read = new PendingRead{peer->self, isDrop};
    gdk_drop_read_value_async(drop, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr, OnFilesRead, read);
}

GdkDragAction OnDragEnter(GtkDropTargetAsync*, GdkDrop* drop, double, double, gpointer data)
{
    ReadFiles(static_cast<GtkWindowPeer*>(data), drop, false);
    return GDK_ACTION_COPY;
}

gboolean OnDrop(GtkDropTargetAsync*, GdkDrop* drop, double, double, gpointer data)
{
    ReadFiles(static_cast<GtkWindowPeer*>(data), drop, true);
    return TRUE;
}

} // namespace

GtkWindowPeer::GtkWindowPeer(Window& owner)
    : owner(owner), self(std::make_shared<GtkWindowPeer*>(this))
{
    window.set_title(owner.title());
    window.set_default_size(440, 240);
    label.set_text(owner.text());
    label.set_wrap(true);
    label.set_justify(Gtk::Justification::CENTER);
    label.set_max_width_chars(40);
    label.set_margin(32);
    window.set_child(label);
    // Closing is the owner's decision: report the request and keep the window.
    window.signal_close_request().connect(
        [this] {
            this->owner.DeliverCloseRequest();
            return true;
        },
        false);
}

GtkWindowPeer::~GtkWindowPeer()
{
    *self = nullptr;
    if (target)
        gtk_widget_remove_controller(GTK_WIDGET(window.gobj()), GTK_EVENT_CONTROLLER(target));
    window.hide();
}

void GtkWindowPeerDeleter::operator()(GtkWindowPeer* peer) const
{
    delete peer;
}

GtkWindowPeerPtr MakeGtkWindowPeer(Window& owner)
{
    return GtkWindowPeerPtr(new GtkWindowPeer(owner));
}

void GtkSetTitle(GtkWindowPeer& peer, const std::string& title)
{
    peer.window.set_title(title);
}

void GtkSetAcceptsFileDrags(GtkWindowPeer& peer, bool accepts)
{
    if (accepts && !peer.target) {
        peer.target = gtk_drop_target_async_new(
            FileFormats(), GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
        g_signal_connect(peer.target, "drag-enter", G_CALLBACK(OnDragEnter), &peer);
        g_signal_connect(peer.target, "drop", G_CALLBACK(OnDrop), &peer);
        gtk_widget_add_controller(GTK_WIDGET(peer.window.gobj()), GTK_EVENT_CONTROLLER(peer.target));
    } else if (!accepts && peer.target) {
        gtk_widget_remove_controller(GTK_WIDGET(peer.window.gobj()), GTK_EVENT_CONTROLLER(peer.target));
        peer.target = nullptr;
    }
}

void GtkShow(GtkWindowPeer& peer)
{
    peer.window.present();
}

void GtkHide(GtkWindowPeer& peer)
{
    peer.window.hide();
    // Let the window leave the screen before whatever comes next shows.
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

void GtkRunMainLoop()
{
    MainLoop() = Glib::MainLoop::create();
    MainLoop()->run();
    MainLoop().reset();
}

void GtkQuitMainLoop()
{
    if (MainLoop())
        MainLoop()->quit();
}

} // namespace ui::detail
