/*
 * Builds the GTK 4 windows for an alert and for an open dialog. Each call creates its own Glib
 * main loop, wires every way of answering (button click, key press, close request, dialog
 * response) to code that stores the answer and quits that loop, then runs the loop until one of
 * them fires. Afterwards the window is hidden and pending events are drained, so one dialog is off
 * the screen before the next shows. GtkAvailable initialises GTK at most once and caches whether
 * it worked.
 */
#include "ui/GtkBackend.h"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <memory>

namespace ui::detail {
namespace {

// The key equivalent a key press stands for: Return and Escape by name, any
// other key by the character it types.
std::string KeyEquivalentOf(guint keyval)
{
    switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
        return kKeyReturn;
    case GDK_KEY_Escape:
        return kKeyEscape;
    default:
        break;
    }
    // Any other key is matched by the character it types. Keys that type nothing, such as arrows
    // or modifiers, give an empty string, and an empty string matches no button.
    gunichar c = gdk_keyval_to_unicode(keyval);
    if (c == 0)
        return {};
    // The character is returned as its UTF-8 bytes, the same form as the keyEquivalent strings it
    // is compared against; pressing y gives "y".
    return Glib::ustring(1, c).raw();
}

const char* IconName(DialogStyle style)
{
    switch (style) {
    case DialogStyle::Critical: return "dialog-error";
    case DialogStyle::Informational: return "dialog-information";
    case DialogStyle::Warning: break;
    }
    return "dialog-warning";
}

// Lets GTK finish unmapping a window before the caller goes on, so that a
// closed alert is gone from the screen by the time the next one shows.
void DrainEvents()
{
    while (g_main_context_pending(nullptr))
        g_main_context_iteration(nullptr, FALSE);
}

} // namespace

bool GtkAvailable()
{
    // A function-local static, so GTK initialisation is tried only on the first call. A failure is
    // cached too, and later calls do not retry.
    static const bool available = [] {
        if (!gtk_init_check())
            return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return available;
}

int GtkRunDialog(const DialogRequest& request)
{
    auto loop = Glib::MainLoop::create();
    const int defaultIndex = DefaultButtonIndex(request);
    const int cancelIndex = CancelButtonIndex(request);
    // Every handler below goes through choose, which sets this and quits the loop, so run()
    // returns with a button index.
    int chosen = -1;
    // Captures by reference are valid because the loop runs, and ends, inside this function.
    auto choose = [&](int index) {
        chosen = index;
        loop->quit();
    };

    Gtk::Window window;
    window.set_title(request.title.empty() ? "Alert" : request.title);
    window.set_modal(true);
    window.set_resizable(false);

    Gtk::Box outer(Gtk::Orientation::HORIZONTAL, 16);
    outer.set_margin(20);
    Gtk::Image icon;
    icon.set_from_icon_name(IconName(request.style));
    icon.set_pixel_size(48);
    icon.set_valign(Gtk::Align::START);
    outer.append(icon);

    Gtk::Box column(Gtk::Orientation::VERTICAL, 12);
    Gtk::Label message;
    if (!request.message.empty()) {
        // The text is escaped so that markup characters in the message show literally and are not
        // read as tags.
        message.set_markup("<b>" + Glib::Markup::escape_text(request.message) + "</b>");
        message.set_wrap(true);
        message.set_xalign(0);
        message.set_max_width_chars(60);
        column.append(message);
    }
    Gtk::Label informative(request.informative);
    if (!request.informative.empty()) {
        informative.set_wrap(true);
        informative.set_xalign(0);
        informative.set_max_width_chars(60);
        column.append(informative);
    }

    // The first button sits rightmost, as the alert API lays buttons out.
    Gtk::Box buttonRow(Gtk::Orientation::HORIZONTAL, 8);
    buttonRow.set_halign(Gtk::Align::END);
    buttonRow.set_margin_top(8);
    // The vector owns the buttons, so they live until the function returns, after the loop has
    // finished.
    std::vector<std::unique_ptr<Gtk::Button>> buttons;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        auto button = std::make_unique<Gtk::Button>(request.buttons[i].title);
        const int index = static_cast<int>(i);
        if (index == defaultIndex)
            button->add_css_class("suggested-action");
        button->signal_clicked().connect([&choose, index] { choose(index); });
        buttons.push_back(std::move(button));
    }
    // Buttons are appended in reverse; for A, B, C the row reads C B A, which puts A at the right.
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        buttonRow.append(**it);
    column.append(buttonRow);
    outer.append(column);
    window.set_child(outer);

    if (defaultIndex >= 0) {
        window.set_default_widget(*buttons[static_cast<size_t>(defaultIndex)]);
        buttons[static_cast<size_t>(defaultIndex)]->grab_focus();
    }

    auto keys = Gtk::EventControllerKey::create();
    // Capture phase sees the key before the focused button does. Without it, Return on a focused
    // non-default button would activate that button instead of the one whose key equivalent is
    // Return.
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [&](guint keyval, guint, Gdk::ModifierType) {
            const std::string key = KeyEquivalentOf(keyval);
            for (size_t i = 0; i < request.buttons.size(); ++i) {
                // An empty key is skipped so that a key typing no character never matches a button
                // that has no key equivalent. Returning false lets GTK handle an unmatched key as
                // usual.
                if (!key.empty() && request.buttons[i].keyEquivalent == key) {
                    choose(static_cast<int>(i));
                    return true;
                }
            }
            return false;
        },
        false);
    window.add_controller(keys);

    // Closing the window is the cancel button, else the default one.
    window.signal_close_request().connect(
        [&] {
            // The fallback order is cancel, then default, then the first button. With OK on Return
            // and Cancel on Escape, closing chooses 1. Returning true keeps GTK from closing the
            // window itself; it is hidden after the loop.
            choose(cancelIndex >= 0 ? cancelIndex : (defaultIndex >= 0 ? defaultIndex : 0));
            return true;
        },
        false);

    window.present();
    loop->run();
    window.hide();
    DrainEvents();
    return chosen;
}

std::optional<std::vector<std::string>> GtkRunOpenFile(const OpenFileRequest& request)
{
    auto loop = Glib::MainLoop::create();
    // Folder mode is used only when directories alone may be chosen. When both files and
    // directories are allowed, the plain open mode is used.
    const auto action = (request.canChooseDirectories && !request.canChooseFiles)
                            ? Gtk::FileChooser::Action::SELECT_FOLDER
                            : Gtk::FileChooser::Action::OPEN;
    Gtk::FileChooserDialog dialog(request.title.empty() ? "Open" : request.title, action);
    dialog.set_modal(true);
    dialog.set_select_multiple(request.allowsMultipleSelection);
    dialog.add_button("Cancel", Gtk::ResponseType::CANCEL);
    dialog.add_button("Open", Gtk::ResponseType::ACCEPT);
    dialog.set_default_response(Gtk::ResponseType::ACCEPT);
    if (!request.allowedFileTypes.empty()) {
        auto filter = Gtk::FileFilter::create();
        std::string name;
        for (const auto& type : request.allowedFileTypes) {
            filter->add_suffix(type);
            // Builds the filter's label; {"png", "jpg"} gives ".png, .jpg".
            name += (name.empty() ? "" : ", ") + ("." + type);
        }
        filter->set_name(name);
        dialog.add_filter(filter);
    }

    std::optional<std::vector<std::string>> chosen;
    // Any response other than ACCEPT, such as Cancel or closing the dialog, leaves chosen empty,
    // and the caller gets nullopt.
    dialog.signal_response().connect([&](int response) {
        if (response == Gtk::ResponseType::ACCEPT) {
            std::vector<std::string> paths;
            auto files = dialog.get_files();
            for (guint i = 0; files && i < files->get_n_items(); ++i) {
                auto file = std::dynamic_pointer_cast<Gio::File>(files->get_object(i));
                if (file)
                    paths.push_back(file->get_path());
            }
            // An accepted dialog that yields no paths is reported the same way as a cancel.
            if (!paths.empty())
                chosen = std::move(paths);
        }
        loop->quit();
    });
    dialog.present();
    loop->run();
    dialog.hide();
    DrainEvents();
    return chosen;
}

} // namespace ui::detail
