// A small window that a test drags files from, as a file manager would: it
// shows the name of the first file and offers every file named on the command
// line as one drag (a file list, which other programs receive as a URI list).
// Usage: hatchway_drag_source FILE...

#include <gtk/gtk.h>

#include <string>

namespace {

struct Files {
    int count;
    char** paths;
};

GdkContentProvider* OnPrepare(GtkDragSource*, double, double, gpointer data)
{
    const auto* files = static_cast<Files*>(data);
    GSList* list = nullptr;
    for (int i = files->count - 1; i >= 0; --i)
        list = g_slist_prepend(list, g_file_new_for_path(files->paths[i]));
    GdkFileList* fileList = gdk_file_list_new_from_list(list);
    g_slist_free_full(list, g_object_unref);
    GdkContentProvider* provider = gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, fileList);
    g_boxed_free(GDK_TYPE_FILE_LIST, fileList);
    return provider;
}

void OnActivate(GtkApplication* application, gpointer data)
{
    auto* files = static_cast<Files*>(data);
    GtkWidget* window = gtk_application_window_new(application);
    gtk_window_set_title(GTK_WINDOW(window), "Drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 320, 200);
    gchar* name = g_path_get_basename(files->paths[0]);
    GtkWidget* label = gtk_label_new(name);
    g_free(name);
    gtk_widget_set_size_request(label, 320, 200);
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    g_signal_connect(source, "prepare", G_CALLBACK(OnPrepare), files);
    gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
    gtk_window_set_child(GTK_WINDOW(window), label);
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        g_printerr("usage: %s FILE...\n", argv[0]);
        return 2;
    }
    Files files{argc - 1, argv + 1};
    GtkApplication* application = gtk_application_new(nullptr, G_APPLICATION_NON_UNIQUE);
    g_signal_connect(application, "activate", G_CALLBACK(OnActivate), &files);
    // The files are ours, not the application's command line.
    char* programOnly[] = {argv[0], nullptr};
    const int status = g_application_run(G_APPLICATION(application), 1, programOnly);
    g_object_unref(application);
    return status;
}
