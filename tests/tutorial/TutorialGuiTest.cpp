// The tutorial app in its real window under a display (Xvfb in the test
// run), clicked through by pointer events at the places it reports: every
// path from the title page to the closing page, "Go back" at every step, the
// videos (spinner first, then playing and looping), closing the window, the
// web page of older systems, and a window of another size. Every page's
// texts and buttons, read from GTK's widget tree inside the app, are compared
// word for word with what the tutorial is written to say. What the window
// shows is also judged by its pixels, taken from the X server: a video's box
// shows a picture that moves, the spinner stands in the video's place
// first, a slide caught half-way shows both pages side by side, the web page
// is drawn with its style sheet. Screenshots of every page and of one slide
// half-way go to tests/tutorial/screenshots in the build folder.

#include "TutorialApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tutorialtest;
using testtools::BackgroundOf;
using testtools::Box;
using testtools::GreyPicture;
using testtools::InkShare;
using testtools::kInkContrast;

namespace {

bool Ink(const GreyPicture& picture, int x, int y, int background)
{
    return std::abs(picture.at(x, y) - background) > kInkContrast;
}

// The share of the box's pixels that two pictures show clearly apart.
double ChangedShare(const GreyPicture& a, const GreyPicture& b, const Box& box)
{
    if (a.width != b.width || a.height != b.height)
        return 1;
    long changed = 0, all = 0;
    for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, a.height); ++y) {
        for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, a.width); ++x) {
            changed += std::abs(a.at(x, y) - b.at(x, y)) > kInkContrast;
            ++all;
        }
    }
    return all ? static_cast<double>(changed) / static_cast<double>(all) : 0;
}

// A clip's picture covers its box with colours and shapes; a box that shows
// nothing has none of that. Its moving parts change a few percent of the box
// from one frame to the next.
constexpr double kVideoInk = 0.10;
constexpr double kVideoChange = 0.01;

// The video's box, as the window shows it, holds a picture and the picture
// moves: two pictures of the box taken while it plays differ. (The media
// stream's clock runs whether or not anything is drawn.)
void ExpectMovingPicture(TutorialApp& app, const Represented& place, const std::string& page)
{
    const Box box{place.x, place.y, place.width, place.height};
    const unsigned long window = std::stoul(app.window());
    std::optional<GreyPicture> first;
    double ink = 0, changed = 0;
    const auto until = Clock::now() + 10s;
    while (changed < kVideoChange && Clock::now() < until) {
        if (auto frame = GrabWindow(window)) {
            const double frameInk = InkShare(*frame, box);
            ink = std::max(ink, frameInk);
            if (frameInk >= kVideoInk) {
                if (!first)
                    first = std::move(frame);
                else
                    changed = ChangedShare(*first, *frame, box);
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_GE(ink, kVideoInk) << page << ": the video's box at " << box.x << "," << box.y << " shows nothing";
    EXPECT_GE(changed, kVideoChange) << page << ": the picture in the video's box does not move";
}

// The picture, among `frames`, that shows the spinner a video page shows
// first: a small mark in the middle of the video's place, nothing else there.
// The page is still sliding in while the spinner shows, so the mark may be
// off the middle sideways, not up or down.
std::optional<std::size_t> FrameWithSpinner(const std::vector<GreyPicture>& frames, const Represented& place)
{
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const GreyPicture& frame = frames[i];
        const int left = std::max(0, place.x), right = std::min(frame.width, place.x + place.width);
        const int top = std::max(0, place.y), bottom = std::min(frame.height, place.y + place.height);
        if (right <= left || bottom <= top)
            continue;
        const int background = BackgroundOf(frame, {left, top, right - left, bottom - top});
        int x0 = right, x1 = left - 1, y0 = bottom, y1 = top - 1;
        long ink = 0;
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                if (Ink(frame, x, y, background)) {
                    ++ink;
                    x0 = std::min(x0, x);
                    x1 = std::max(x1, x);
                    y0 = std::min(y0, y);
                    y1 = std::max(y1, y);
                }
            }
        }
        const double middle = place.y + place.height / 2.0;
        if (ink >= 20 && x1 - x0 < 48 && y1 - y0 < 48 && std::abs((y0 + y1 + 1) / 2.0 - middle) <= 4)
            return i;
    }
    return std::nullopt;
}

// Where a picture shows something, a pixel either way included (a page is
// drawn at whole pixels, but what stands out of a letter's edge may vary).
std::vector<bool> InkNear(const GreyPicture& picture, int background)
{
    std::vector<bool> near(picture.pixels.size());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (Ink(picture, x, y, background))
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < picture.width)
                        near[static_cast<std::size_t>(y) * picture.width + x + dx] = true;
    return near;
}

bool Inside(const Box& box, int x, int y)
{
    return x >= box.x && x < box.x + box.width && y >= box.y && y < box.y + box.height;
}

// Up to `most` of the pixels where a picture shows something, evenly drawn,
// outside the box `aside`; with `edges`, only those at a left or right edge
// of what it shows (the inside of a large dark shape moved a little still
// covers much of where it was; its edges do not).
std::vector<std::pair<int, int>> InkSample(const GreyPicture& picture, int background, std::size_t most,
                                           const Box& aside, bool edges = false)
{
    std::vector<std::pair<int, int>> all;
    const auto edge = [&](int x, int y) {
        return x == 0 || x + 1 == picture.width || !Ink(picture, x - 1, y, background) ||
               !Ink(picture, x + 1, y, background);
    };
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (Ink(picture, x, y, background) && !Inside(aside, x, y) && (!edges || edge(x, y)))
                all.emplace_back(x, y);
    if (all.size() <= most)
        return all;
    std::vector<std::pair<int, int>> sample;
    for (std::size_t i = 0; i < most; ++i)
        sample.push_back(all[i * all.size() / most]);
    return sample;
}

// A page found in a picture, moved sideways by `shift`: the share of what it
// shows at rest (inside the window at that shift) that the picture shows.
struct Found {
    int shift = 0;
    double share = 0;
};

// The shift in [from, to] at which the picture shows most of the page, among
// those that leave at least a sixth of the page inside the window.
Found FindMoved(const std::vector<bool>& seen, int width, const std::vector<std::pair<int, int>>& page, int from,
                int to)
{
    Found best;
    for (int shift = from; shift <= to; ++shift) {
        long inside = 0, hits = 0;
        for (const auto& [x, y] : page) {
            const int at = x + shift;
            if (at < 0 || at >= width)
                continue;
            ++inside;
            hits += seen[static_cast<std::size_t>(y) * width + at];
        }
        if (inside * 6 < static_cast<long>(page.size()))
            continue;
        const double share = static_cast<double>(hits) / static_cast<double>(inside);
        if (share > best.share)
            best = {shift, share};
    }
    return best;
}

// Whether `frame` shows both pages on their way, as a slide does half-way:
// the page that comes (`coming`, its picture at rest) moved in from the
// right when the move goes `forward`, from the left when it goes back, with
// a good part of what it shows at rest; beside it, on the side it pushes
// towards, a good deal more that is not of that page: the page that goes
// (`leaving`, its picture at rest; it is laid out anew on its way, so it is
// weighed, not matched). A page that is simply replaced, or drawn over the
// other in place, shows no such picture. What is in the box `still` stays
// where it is (it fades instead) and is left out.
bool ShowsBothPages(const GreyPicture& frame, const GreyPicture& leaving, const GreyPicture& coming, bool forward,
                    const Box& still)
{
    const int width = frame.width;
    if (leaving.width != width || coming.width != width || leaving.height != frame.height ||
        coming.height != frame.height)
        return false;
    const int background = BackgroundOf(leaving, testtools::WholeOf(leaving));
    const auto seen = InkNear(frame, background);
    const auto comingInk = InkSample(coming, background, 3000, still, true);
    const long leavingInk = static_cast<long>(InkSample(leaving, background, SIZE_MAX, still).size());
    if (comingInk.empty() || leavingInk == 0)
        return false;
    // A move of a few pixels is no move.
    const int least = 8;
    const Found come = forward ? FindMoved(seen, width, comingInk, least, width - 1)
                               : FindMoved(seen, width, comingInk, -width + 1, -least);
    if (come.share < 0.85)
        return false;
    // What the picture shows beside the page that comes.
    const auto comingNear = InkNear(coming, background);
    long of = 0, besides = 0;
    double ofX = 0, besidesX = 0;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!Ink(frame, x, y, background) || Inside(still, x, y))
                continue;
            const int source = x - come.shift;
            if (source >= 0 && source < width && comingNear[static_cast<std::size_t>(y) * width + source]) {
                ++of;
                ofX += x;
            } else {
                ++besides;
                besidesX += x;
            }
        }
    }
    if (of == 0 || besides * 100 < leavingInk * 5)
        return false;
    const double comingMiddle = ofX / static_cast<double>(of), leavingMiddle = besidesX / static_cast<double>(besides);
    return forward ? leavingMiddle < comingMiddle : leavingMiddle > comingMiddle;
}

// One click that moves from one page to the next, watched frame by frame;
// whether some picture on the way shows both pages side by side (see
// ShowsBothPages). Answers the tree of the new page at rest.
std::optional<Tree> WatchSlide(TutorialApp& app, const Tree& tree, const std::string& control, bool forward,
                               bool& caught, std::size_t& pictures, const fs::path& save)
{
    const auto before = app.steadyPicture();
    EXPECT_TRUE(before) << "no picture of the window";
    FrameRecorder recorder(std::stoul(app.window()));
    if (!app.click(tree, control)) {
        ADD_FAILURE() << "no \"" << control << "\" on " << tree.page();
        return std::nullopt;
    }
    auto next = app.nextTree();
    const auto frames = recorder.stop();
    const auto after = app.steadyPicture();
    pictures += frames.size();
    if (!next || !before || !after)
        return next;
    // "Go back" fades in or out, or stays, where it is.
    Box still;
    for (const Tree* t : std::initializer_list<const Tree*>{&tree, &*next})
        for (const ControlSpot& c : t->controls)
            if (c.text == "Go back")
                still = {c.x - 4, c.y - 4, c.width + 8, c.height + 8};
    const auto both = std::find_if(frames.begin(), frames.end(), [&](const GreyPicture& f) {
        return ShowsBothPages(f, *before, *after, forward, still);
    });
    caught = both != frames.end();
    if (caught && !save.empty())
        testtools::WritePicture(save.string(), *both);
    return next;
}

// A click that moves from one page to the next: some picture on the way
// shows both pages side by side, the page that goes forward coming in from
// the right (`forward`), back from the left. A busy machine may draw only a
// picture or two of a slide: then `undo` takes the window back and the move
// is watched again, a few times. Answers the tree of the new page at rest;
// the first such picture is saved when `save` names a file.
std::optional<Tree> ExpectSlide(TutorialApp& app, Tree tree, const std::string& control, bool forward,
                                const std::string& undo, const fs::path& save = {})
{
    bool caught = false;
    std::size_t pictures = 0;
    std::optional<Tree> next;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt) {
        if (attempt > 0) {
            if (!next || !app.click(*next, undo))
                break;
            auto back = app.nextTree();
            if (!back)
                break;
            tree = *back;
        }
        next = WatchSlide(app, tree, control, forward, caught, pictures, save);
        if (!next)
            return next;
    }
    EXPECT_TRUE(caught) << "none of " << pictures << " pictures taken while \"" << control << "\" went to "
                        << (next ? next->page() : "?") << " shows both pages side by side, "
                        << (forward ? "the new one on the right" : "the new one on the left");
    return next;
}

// The colour most of the picture has, as ImageMagick names it ("#F4F2F7").
std::string MainColour(const fs::path& shot)
{
    std::istringstream lines(Shell("convert '" + shot.string() + "' -format %c histogram:info:- 2>/dev/null"));
    long most = -1;
    std::string colour;
    for (std::string line; std::getline(lines, line);) {
        const long count = std::atol(line.c_str());
        const auto hash = line.find('#');
        if (hash != std::string::npos && count > most) {
            most = count;
            colour = line.substr(hash, 7);
        }
    }
    return colour;
}

const char* const kWeCover =
    "We'll cover how to export a macOS Screen Saver first, then move on to the windows screen saver.";

// What a page shows, word for word, as GTK's widget tree holds it: its texts
// (every label outside a button, the program tiles' letters included) in the
// tree's order, top to bottom in a column and left to right in a row, and the
// titles of its buttons in the same order. "Go back" comes first on every
// page but the first: its layer lies under the page's.
struct PageWords {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
};

// The closing page's blanks, filled with the product's own: its support
// page, its author's address and name.
const char* const kSupportAddress = "https://www.pondwick.com/glarvex/support";
const char* const kContactAddress = "glarvex@pondwick.com";
const char* const kAuthor = "Morgan Hale";

// Every page's words, by page view ("macOSPage-both" when reached through
// "Both"), as the tutorial is written; typos are the tutorial's own.
const std::map<std::string, PageWords>& Words()
{
    static const std::map<std::string, PageWords> words = [] {
        const std::vector<std::string> question = {"Are you using After Effects or Premiere Pro?",
                                                   "Please choose one",
                                                   "Ae",
                                                   "After Effects",
                                                   "or",
                                                   "Pr",
                                                   "Premiere Pro"};
        const auto with = [](std::vector<std::string> texts, const std::vector<std::string>& more) {
            texts.insert(texts.end(), more.begin(), more.end());
            return texts;
        };
        const std::vector<std::string> step = {"Go back", "Next Step"};
        const std::string notFound = "If you don't see \"Screen Saver\", then something went wrong with the installation. "
                                     "Try installing again, perhaps the plugin was installed to the wrong hard drive?";
        const std::vector<std::string> macOSSteps = {
            "1. Click on the \"macOS\" tab in export settings",
            "2. Under basic installer settings, check the the macOS Screen saver checkbox"};
        std::map<std::string, PageWords> w;
        w["StartPage"] = {{"Glarvex Tutorial"}, {"Start"}};
        w["WelcomePage"] = {{"Welcome!",
                             "This short tutorial will get you up to speed with Glarvex. So without further ado, "
                             "let's begin..",
                             "But first, a couple of quick questions..",
                             "Are you using an Intel or Apple Silicon (like M1 or later) Mac?", "or"},
                            {"Go back", "Intel", "Apple Silicon"}};
        w["IntelPage"] = {with({"Great!", "There are no special instructions for Intel macs, so we can move right "
                                          "along to our next question:"},
                               question),
                          {"Go back"}};
        w["SiliconPage"] = {{"On Apple Silicon, when you launch, After Effects, Premiere Pro, or Media Encoder, "
                             "follow these steps:",
                             "1. Open creative cloud",
                             "2. Next to the program you want to open, click the \"more actions\" button (Looks like "
                             "this: ...)",
                             "3. Click on Open (Intel)"},
                            step};
        w["Silicon2Page"] = {with({"And that's the only difference on Apple Silicon.", "Onto our next question:"},
                                  question),
                             {"Go back"}};
        w["AfterEffectsPage"] = {{"Step 1. Add your composition to the Media Encoder Queue", "1. Click File.",
                                  "2. Go to Export", "3. Click Add to Adobe Media Encoder Queue"},
                                 step};
        w["AfterEffects2Page"] = {{"Step 2. Select the Screen Saver as your export format",
                                   "1. Click on the arrow under the \"Format Settings\"",
                                   "2. Click on \"Screen Saver\"", notFound},
                                  step};
        w["AfterEffects3Page"] = {
            {"Step 3. Go to the export settings window", "1. Click on the \"Screen Saver\" format"}, step};
        w["PremierPage"] = {{"Step 1. Export your video", "1. Click File.", "2. Go to Export",
                             "3. Click Export Media (you can also press Command-M)"},
                            step};
        w["Premier2Page"] = {{"Step 2. Select Screen Saver as your export format", "1. Click the \"Format\" box",
                              "2. Click on \"Screen Saver\"", notFound},
                             step};
        w["ChooseOSPage"] = {{"One last question..",
                              "Do you want to export a macOS Screen Saver, a Windows Screen Saver, or both?",
                              "Please choose one:", "or", "or"},
                             {"Go back", "macOS", "Windows", "Both"}};
        w["macOSPage"] = {with({"How to export a macOS Screen Saver"}, macOSSteps), step};
        w["macOSPage-both"] = {with({"How to export a macOS Screen Saver", kWeCover}, macOSSteps), step};
        w["WindowsPage"] = {{"How to export a Windows Screen Saver",
                             "1. Click on the \"windows\" tab in export settings",
                             "2. Under raw (.scr) output, click the \"Output windows (.scr) output\" saver checkbox",
                             "3. This will output two files, your_screensaver_name_64_bit.scr, and "
                             "your_screensaver_name_32_bit.scr. These are for 64 bit and 32 bit computers "
                             "respectively. If you don't know which one to use, use the _32_bit.scr output.",
                             "4. After exporting, transfer your .scr to a windows PC.",
                             "On the PC, double click to preview the screen saver",
                             "Right click and select \"Install\" to install the screen saver"},
                            step};
        w["LastPage"] = {{"All done!",
                          std::string("If you have any more questions, make sure to check out the User's guide for "
                                      "more info. Or if you have any unanswered questions, comments, complaints, "
                                      "feature requests, or anything: open up a ticket at ") +
                              kSupportAddress + ".",
                          std::string("You can also contact me at my email ") + kContactAddress +
                              ", we our proud of our high level of support at Pondwick, so please don't hesitate to "
                              "ask about anything.",
                          "And last, but not least, thank you very much for purchasing Glarvex. We look forward to "
                          "providing all of your professional Screen Saver needs!",
                          "Cheers,", kAuthor, "Pondwick"},
                         {"Go back"}};
        return w;
    }();
    return words;
}

std::string Listed(const std::vector<std::string>& texts)
{
    std::string out;
    for (const std::string& text : texts)
        out += "\n  \"" + text + "\"";
    return out;
}

// The window shows the page's words (`words`, a key of Words()) and no other,
// word for word, and no default button. The reader inside the app writes
// what it shows within a moment of a change: read until it agrees or a few
// seconds have passed.
void ExpectWords(TutorialApp& app, const std::string& words, const std::string& when)
{
    const PageWords& expected = Words().at(words);
    std::optional<testtools::ShownWindow> shown;
    const auto until = Clock::now() + 5s;
    for (;;) {
        shown = app.shown();
        if ((shown && shown->texts == expected.texts && shown->buttons == expected.buttons) || Clock::now() > until)
            break;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(shown) << "nothing read from the window " << when;
    EXPECT_EQ(shown->texts, expected.texts) << words << " " << when << ": shows" << Listed(shown->texts);
    EXPECT_EQ(shown->buttons, expected.buttons) << words << " " << when << ": buttons" << Listed(shown->buttons);
    EXPECT_EQ(shown->defaultButton, "") << words << " " << when;
}

// One step forward: the text clicked, the page that must follow and whether
// it is the macOS page reached through "Both".
struct Step {
    std::string control;
    std::string page;
    bool both = false;

    std::string words() const { return page + (both ? "-both" : ""); }
};

struct Path {
    std::string name;
    std::vector<Step> steps;
};

// Where a page's video comes from and the size it is shown at.
struct VideoOf {
    const char* file;
    int width, height;
};
const std::map<std::string, VideoOf>& Videos()
{
    static const std::map<std::string, VideoOf> videos = {
        {"AfterEffectsPage", {"AddToRenderQ.mp4", 480, 270}},
        {"AfterEffects2Page", {"ScreenSaver.mp4", 300, 150}},
        {"AfterEffects3Page", {"HowToGetToExportSettings.mp4", 480, 270}},
        {"PremierPage", {"PremierExportMedia.mp4", 480, 270}},
        {"Premier2Page", {"ExportSettingsToScreenSaver.mp4", 480, 270}},
        {"macOSPage", {"OutputMacOSScreenSaver.mp4", 480, 270}},
        {"WindowsPage", {"OutputWindowsScreenSaver.mp4", 480, 270}},
    };
    return videos;
}

// Every combination of processor, host program and output; the Intel paths
// click the program tiles, the Apple Silicon paths their captions.
std::vector<Path> AllPaths()
{
    std::vector<Path> paths;
    for (const bool intel : {true, false}) {
        for (const bool afterEffects : {true, false}) {
            for (const std::string output : {"macOS", "Windows", "Both"}) {
                Path p;
                p.name = std::string(intel ? "Intel" : "AppleSilicon") + (afterEffects ? "AfterEffects" : "PremierePro") +
                         output;
                p.steps.push_back({"Start", "WelcomePage"});
                if (intel) {
                    p.steps.push_back({"Intel", "IntelPage"});
                } else {
                    p.steps.push_back({"Apple Silicon", "SiliconPage"});
                    p.steps.push_back({"Next Step", "Silicon2Page"});
                }
                if (afterEffects) {
                    p.steps.push_back({intel ? "Ae" : "After Effects", "AfterEffectsPage"});
                    p.steps.push_back({"Next Step", "AfterEffects2Page"});
                    p.steps.push_back({"Next Step", "AfterEffects3Page"});
                } else {
                    p.steps.push_back({intel ? "Pr" : "Premiere Pro", "PremierPage"});
                    p.steps.push_back({"Next Step", "Premier2Page"});
                }
                p.steps.push_back({"Next Step", "ChooseOSPage"});
                if (output == "macOS") {
                    p.steps.push_back({"macOS", "macOSPage"});
                } else if (output == "Windows") {
                    p.steps.push_back({"Windows", "WindowsPage"});
                } else {
                    p.steps.push_back({"Both", "macOSPage", true});
                    p.steps.push_back({"Next Step", "WindowsPage"});
                }
                p.steps.push_back({"Next Step", "LastPage"});
                paths.push_back(std::move(p));
            }
        }
    }
    return paths;
}

fs::path Shots()
{
    const fs::path dir = fs::path(GLARVEX_BINARY_DIR) / "tests" / "tutorial" / "screenshots";
    fs::create_directories(dir);
    return dir;
}

class TutorialGui : public testing::Test {
protected:
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display)
            GTEST_SKIP() << "no display";
        if (Shell("command -v xdotool").empty())
            GTEST_SKIP() << "xdotool is not installed";
        ASSERT_TRUE(fs::exists(AppPath())) << AppPath();
    }
};

class TutorialPath : public TutorialGui, public testing::WithParamInterface<Path> {};

// The page shown after a click, with "Go back" where it belongs.
void ExpectPage(const std::optional<Tree>& tree, const std::string& page, const std::string& when)
{
    ASSERT_TRUE(tree) << "nothing shown " << when;
    EXPECT_EQ(tree->page(), page) << when;
    const TextSpot* back = tree->find("Go back");
    if (page == "StartPage") {
        EXPECT_EQ(back, nullptr) << when;
    } else {
        ASSERT_NE(back, nullptr) << "no Go back on " << page << " " << when;
        EXPECT_EQ(back->role, "button");
        // Top-leading corner: within the first fifth of the window each way.
        EXPECT_LT(back->x, 180) << when;
        EXPECT_LT(back->y, 150) << when;
    }
}

// A video page shows the spinner first, then the player at the page's size,
// and the video plays.
void ExpectVideo(TutorialApp& app, std::size_t since, const Tree& tree, const std::string& page, bool untilLoop)
{
    const auto video = Videos().find(page);
    if (video == Videos().end())
        return;
    const long spinner = app.find("made|Loading", since);
    const long player = app.find("made|VideoRepresentable", since);
    ASSERT_GE(spinner, 0) << page << ": no spinner";
    ASSERT_GT(player, spinner) << page << ": the player came before the spinner";
    // The app's own clock: lines may be read in bursts.
    const auto madeAt = [&](long index) { return std::stol(Split(app.log()[index].line, '|').at(2)); };
    const long waited = madeAt(player) - madeAt(spinner);
    EXPECT_GE(waited, 390) << page;
    EXPECT_LE(waited, 1500) << page;
    const auto shown = std::find_if(tree.represented.begin(), tree.represented.end(),
                                    [](const Represented& r) { return r.name == "VideoRepresentable"; });
    ASSERT_NE(shown, tree.represented.end()) << page;
    EXPECT_EQ(shown->width, video->second.width) << page;
    EXPECT_EQ(shown->height, video->second.height) << page;
    const std::string file = video->second.file;
    EXPECT_TRUE(app.waitFor("media|" + file + "|playing", since, 8s)) << page << ": " << file << " does not play";
    EXPECT_EQ(app.find("media|" + file + "|error", since), -1) << page;
    ExpectMovingPicture(app, *shown, page);
    if (untilLoop) {
        EXPECT_TRUE(app.waitFor("media|" + file + "|wrapped", since, 10s)) << page << ": " << file << " does not loop";
    }
}

TEST_P(TutorialPath, EveryStepForwardBackAndForwardAgain)
{
    const Path& path = GetParam();
    // Two paths between them see every video loop.
    const bool untilLoop = path.name == "IntelAfterEffectsBoth" || path.name == "AppleSiliconPremiereProBoth";
    TutorialApp app;
    auto tree = app.nextTree(60s);
    ExpectPage(tree, "StartPage", "at launch");
    ASSERT_TRUE(tree);
    ExpectWords(app, "StartPage", "at launch");
    app.screenshot(Shots() / "StartPage.png");
    std::string previous = "StartPage", previousWords = "StartPage";
    for (const Step& step : path.steps) {
        const std::string when = "after \"" + step.control + "\" towards " + step.page;
        std::size_t since = app.mark();
        ASSERT_TRUE(app.click(*tree, step.control)) << "no \"" << step.control << "\" on " << tree->page();
        tree = app.nextTree();
        ExpectPage(tree, step.page, when);
        ASSERT_TRUE(tree);
        ExpectVideo(app, since, *tree, step.page, untilLoop);
        ExpectWords(app, step.words(), when);
        app.screenshot(Shots() / (step.words() + ".png"));

        // Back to the page before, which is built afresh, and forward again.
        since = app.mark();
        ASSERT_TRUE(app.click(*tree, "Go back"));
        auto back = app.nextTree();
        ExpectPage(back, previous, "going back " + when);
        ASSERT_TRUE(back);
        ExpectWords(app, previousWords, "going back " + when);
        if (Videos().count(previous)) {
            EXPECT_GE(app.find("made|Loading", since), 0) << "no spinner going back to " << previous;
        }
        // The macOS page keeps what it was reached with.
        if (previous == "macOSPage" && step.page == "WindowsPage") {
            EXPECT_TRUE(back->has(kWeCover));
        }
        since = app.mark();
        ASSERT_TRUE(app.click(*back, step.control)) << "no \"" << step.control << "\" back on " << previous;
        tree = app.nextTree();
        ExpectPage(tree, step.page, "again " + when);
        ASSERT_TRUE(tree);
        ExpectWords(app, step.words(), "again " + when);
        previous = step.page;
        previousWords = step.words();
    }
    // The closing page: seven texts and no control but "Go back".
    const std::vector<std::string> texts = tree->textList();
    ASSERT_EQ(texts.size(), 8u);
    EXPECT_EQ(texts[0], "Go back");
    EXPECT_EQ(texts[1], "All done!");
    EXPECT_EQ(texts[5], "Cheers,");
    EXPECT_EQ(texts[7], "Pondwick");
    for (const TextSpot& t : tree->texts)
        if (t.text != "Go back") {
            EXPECT_EQ(t.role, "none") << t.text;
        }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, TutorialPath, testing::ValuesIn(AllPaths()),
                         [](const testing::TestParamInfo<Path>& info) { return info.param.name; });

// Clicks on texts that are not controls change nothing; a click on the tile
// or on its caption moves on once.
TEST_F(TutorialGui, OnlyTheTilesAndTheirCaptionsReactOnTheQuestion)
{
    TutorialApp app;
    auto tree = app.nextTree(60s);
    ASSERT_TRUE(tree);
    app.click(*tree, "Start");
    tree = app.nextTree();
    ASSERT_TRUE(tree);
    app.click(*tree, "Intel");
    tree = app.nextTree();
    ExpectPage(tree, "IntelPage", "on the question");
    ASSERT_TRUE(tree);
    for (const char* quiet : {"or", "Please choose one", "Are you using After Effects or Premiere Pro?", "Great!"}) {
        ASSERT_TRUE(app.click(*tree, quiet)) << quiet;
        EXPECT_FALSE(app.nextTree(1500ms)) << "a click on \"" << quiet << "\" changed the window";
    }
    app.screenshot(Shots() / "IntelPage.png");
    // Between the tile and its caption: part of the column, not of either.
    const TextSpot* tile = tree->find("Pr");
    const TextSpot* caption = tree->find("Premiere Pro");
    ASSERT_TRUE(tile && caption);
    EXPECT_EQ(tile->role, "tap");
    EXPECT_EQ(caption->role, "tap");
    // The page comes in with its spinner in the video's place, which the
    // player takes about 0.4 s later: watched frame by frame until then. A
    // busy machine may draw no picture of it in that time: the page is then
    // left and come to again (it starts with its spinner each time).
    std::optional<GreyPicture> spinner;
    std::size_t pictures = 0;
    for (int attempt = 0; attempt < 3 && !spinner; ++attempt) {
        if (attempt > 0) {
            ASSERT_TRUE(app.click(*tree, "Go back"));
            tree = app.nextTree();
            ExpectPage(tree, "IntelPage", "going back to see the spinner again");
            ASSERT_TRUE(tree);
        }
        const std::size_t since = app.mark();
        std::vector<GreyPicture> frames;
        {
            FrameRecorder recorder(std::stoul(app.window()));
            app.click(*tree, "Premiere Pro");
            EXPECT_TRUE(app.waitFor("made|VideoRepresentable", since, 10s)) << "the player never came";
            frames = recorder.stop();
        }
        tree = app.nextTree();
        ExpectPage(tree, "PremierPage", "after the caption");
        ASSERT_TRUE(tree);
        const auto place = std::find_if(tree->represented.begin(), tree->represented.end(),
                                        [](const Represented& r) { return r.name == "VideoRepresentable"; });
        ASSERT_NE(place, tree->represented.end());
        if (const auto shown = FrameWithSpinner(frames, *place))
            spinner = frames[*shown];
        pictures += frames.size();
    }
    ASSERT_TRUE(spinner) << "none of " << pictures << " pictures taken before the player came shows the spinner";
    testtools::WritePicture((Shots() / "spinner.png").string(), *spinner);
}

// A second click right after the first lands where the leaving page's button
// was: it must not move on from a page that is already going.
TEST_F(TutorialGui, AQuickSecondClickDoesNotActOnTheLeavingPage)
{
    TutorialApp app;
    auto tree = app.nextTree(60s);
    ASSERT_TRUE(tree);
    for (const char* control : {"Start", "Intel", "Ae"}) {
        ASSERT_TRUE(app.click(*tree, control)) << control;
        tree = app.nextTree();
        ASSERT_TRUE(tree);
    }
    ExpectPage(tree, "AfterEffectsPage", "before the double click");
    const TextSpot* next = tree->find("Next Step");
    ASSERT_NE(next, nullptr);
    app.doubleClick(next->x, next->y);
    tree = app.nextTree();
    ExpectPage(tree, "AfterEffects2Page", "after the double click");
    ASSERT_TRUE(tree);
    EXPECT_FALSE(app.nextTree(1500ms)) << "the second click changed the page again";
    // The history holds each page once.
    for (const char* page : {"AfterEffectsPage", "IntelPage"}) {
        ASSERT_TRUE(app.click(*tree, "Go back"));
        tree = app.nextTree();
        ExpectPage(tree, page, "going back");
        ASSERT_TRUE(tree);
    }
}

// Without a display the app says so and ends; a bundle that lacks a video or
// its web page still shows its pages, with nothing where the missing file is;
// the web page is read in the encoding its bytes show.
TEST_F(TutorialGui, NoDisplayAndMissingResources)
{
    {
        TutorialApp app(std::map<std::string, std::string>{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
        EXPECT_EQ(app.waitExit(10s), std::optional<int>(1));
    }
    const fs::path copy = fs::temp_directory_path() / ("glarvex-tutorial-" + std::to_string(getpid()));
    fs::remove_all(copy);
    fs::create_directories(copy);
    const fs::path bundle = AppPath().parent_path().parent_path().parent_path();
    fs::copy(bundle, copy / bundle.filename(), fs::copy_options::recursive);
    const fs::path resources = copy / bundle.filename() / "Contents" / "Resources";
    ASSERT_TRUE(fs::remove(resources / "AddToRenderQ.mp4"));
    ASSERT_TRUE(fs::remove(resources / "index.html"));
    const std::string app = (copy / bundle.filename() / "Contents" / "MacOS" / "GlarvexTutorial").string();
    {
        TutorialApp tutorial(std::map<std::string, std::string>{}, app);
        auto tree = tutorial.nextTree(20s);
        ASSERT_TRUE(tree);
        for (const char* control : {"Start", "Intel", "Ae"}) {
            ASSERT_TRUE(tutorial.click(*tree, control)) << control;
            tree = tutorial.nextTree();
            ASSERT_TRUE(tree);
        }
        ExpectPage(tree, "AfterEffectsPage", "without its video");
        EXPECT_EQ(tutorial.find("media|AddToRenderQ.mp4|playing", 0), -1);
        ASSERT_TRUE(tutorial.click(*tree, "Next Step"));
        tree = tutorial.nextTree();
        ExpectPage(tree, "AfterEffects2Page", "after the page without its video");
        EXPECT_TRUE(tutorial.waitFor("media|ScreenSaver.mp4|playing", 0, 8s));
        tutorial.requestClose();
        EXPECT_EQ(tutorial.waitExit(10s), std::optional<int>(0));
    }
    {
        TutorialApp web(std::map<std::string, std::string>{{"GLARVEX_SYSTEM_VERSION", "10.14.6"}}, app);
        const auto title = web.waitFor("web|title|", 0, 30s);
        ASSERT_TRUE(title);
        EXPECT_EQ(*title, "web|title|");
        web.requestClose();
        EXPECT_EQ(web.waitExit(10s), std::optional<int>(0));
    }
    // The page's text encoding is found from its bytes.
    struct Encoding {
        const char* name;
        std::string bytes;
    };
    const std::string title = "<title>\xC3\x9C" "bersicht</title>";  // "Übersicht" in UTF-8
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("<title>\xDC" "bersicht</title>")) {
        utf16 += c;
        utf16 += '\0';
    }
    for (const Encoding& e : {Encoding{"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + title},
                              Encoding{"UTF-16 little-endian", utf16},
                              Encoding{"Latin-1", "<title>\xDC" "bersicht</title>"}}) {
        SCOPED_TRACE(e.name);
        std::ofstream(resources / "index.html", std::ios::binary | std::ios::trunc) << e.bytes;
        TutorialApp web(std::map<std::string, std::string>{{"GLARVEX_SYSTEM_VERSION", "10.14.6"}}, app);
        const auto shown = web.waitFor("web|title|", 0, 30s);
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, "web|title|\xC3\x9C" "bersicht");
        web.requestClose();
        EXPECT_EQ(web.waitExit(10s), std::optional<int>(0));
    }
    fs::remove_all(copy);
}

// The slide, caught half-way in pictures of the window, and the direction of
// each move, in the pictures and in what the app says it moves: forward
// brings the new page in from the right, back from the left.
TEST_F(TutorialGui, PagesSlideInFromTheSideTheMoveGoes)
{
    TutorialApp app;
    auto tree = app.nextTree(60s);
    ASSERT_TRUE(tree);
    tree = ExpectSlide(app, *tree, "Start", true, "Go back", Shots() / "mid-slide.png");
    ExpectPage(tree, "WelcomePage", "after Start");
    ASSERT_TRUE(tree);
    struct Move {
        std::string control;
        std::string in, out;
        std::string inEdge, outEdge;
        std::string undo;  // the control that takes the window back
    };
    const Move moves[] = {
        {"Intel", "IntelPage", "WelcomePage", "trailing", "leading", "Go back"},
        {"Go back", "WelcomePage", "IntelPage", "leading", "trailing", "Intel"},
        {"Apple Silicon", "SiliconPage", "WelcomePage", "trailing", "leading", "Go back"},
        {"Go back", "WelcomePage", "SiliconPage", "leading", "trailing", "Apple Silicon"},
        {"Go back", "StartPage", "WelcomePage", "leading", "trailing", "Start"},
    };
    for (const Move& move : moves) {
        const std::size_t since = app.mark();
        auto next = ExpectSlide(app, *tree, move.control, move.inEdge == "trailing", move.undo);
        ExpectPage(next, move.in, "after " + move.control);
        ASSERT_TRUE(next);
        EXPECT_GE(app.find("move|in|" + move.in + "|" + move.inEdge, since), 0) << move.control << " to " << move.in;
        EXPECT_GE(app.find("move|out|" + move.out + "|" + move.outEdge, since), 0) << move.control << " from " << move.out;
        tree = next;
    }
    // "Go back" goes away with the first page: it fades out with the change.
    EXPECT_FALSE(tree->has("Go back"));
}

// Closing the window ends the app with status 0, also while a video plays.
TEST_F(TutorialGui, ClosingTheWindowEndsTheApp)
{
    struct Case {
        const char* name;
        std::vector<std::string> clicks;
    };
    for (const Case& c : {Case{"on the title page", {}}, Case{"while a video plays", {"Start", "Intel", "Ae"}}}) {
        SCOPED_TRACE(c.name);
        TutorialApp app;
        auto tree = app.nextTree(60s);
        ASSERT_TRUE(tree);
        for (const std::string& control : c.clicks) {
            ASSERT_TRUE(app.click(*tree, control)) << control;
            tree = app.nextTree();
            ASSERT_TRUE(tree);
        }
        if (!c.clicks.empty()) {
            ASSERT_TRUE(app.waitFor("media|AddToRenderQ.mp4|playing", 0, 8s));
        }
        app.requestClose();
        EXPECT_EQ(app.waitExit(10s), std::optional<int>(0));
    }
}

// Which system the app believes it runs on decides between the tutorial and
// the bundled web page, whose style sheet is found beside it.
TEST_F(TutorialGui, OlderSystemsGetTheWebPage)
{
    struct Case {
        const char* version;
        bool web;
    };
    for (const Case& c : {Case{"10.14.6", true}, Case{"10.12", true}, Case{"10.15.0", false}, Case{"10.15", false},
                          Case{"13.4.1", false}, Case{"not-a-version", false}}) {
        SCOPED_TRACE(c.version);
        TutorialApp app(std::map<std::string, std::string>{{"GLARVEX_SYSTEM_VERSION", c.version}});
        if (c.web) {
            const auto title = app.waitFor("web|title|", 0, 30s);
            ASSERT_TRUE(title);
            EXPECT_EQ(*title, "web|title|Glarvex Tutorial");
            const auto sheet = app.waitFor("web|stylesheet|", 0, 5s);
            ASSERT_TRUE(sheet);
            EXPECT_EQ(*sheet, "web|stylesheet|" +
                                  std::string("file://") + (AppPath().parent_path().parent_path() / "Resources" / "index.css").string());
            EXPECT_EQ(app.find("tree", 0), -1);
            // The page is painted a moment after it has loaded: wait until
            // the window shows the page's background from its style sheet
            // (#f4f2f7 in index.css, where an unstyled page is white) with
            // the page's words on it.
            const fs::path shot = Shots() / "index-page.png";
            std::string background;
            double words = 0;
            for (int tries = 0; tries < 50 && (background != "#F4F2F7" || words < 0.01); ++tries) {
                std::this_thread::sleep_for(200ms);
                app.screenshot(shot);
                background = MainColour(shot);
                words = testtools::InkShareOf(shot.string());
            }
            EXPECT_EQ(background, "#F4F2F7") << "the web page was not painted with its style sheet";
            EXPECT_GE(words, 0.01) << "the web page shows no words";
        } else {
            auto tree = app.nextTree(60s);
            ExpectPage(tree, "StartPage", "at launch");
        }
        app.requestClose();
        EXPECT_EQ(app.waitExit(10s), std::optional<int>(0));
    }
}

// A window of another size keeps the page in its middle.
TEST_F(TutorialGui, TheTitlePageStaysCentredWhenTheWindowIsResized)
{
    TutorialApp app;
    auto tree = app.nextTree(60s);
    ASSERT_TRUE(tree);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{760, 680}, {1100, 780}}) {
        Shell("xdotool windowsize --sync " + app.window() + " " + std::to_string(width) + " " + std::to_string(height));
        tree = app.nextTree();
        ASSERT_TRUE(tree) << width << "x" << height;
        const TextSpot* title = tree->find("Glarvex Tutorial");
        ASSERT_NE(title, nullptr);
        EXPECT_NEAR(title->x, width / 2, 2) << width;
        EXPECT_NEAR(title->y, height / 2 - 20, 30) << height;
    }
}

// The smallest size the window manager is told the window allows.
std::pair<int, int> MinimumSize(const std::string& window)
{
    const std::string hints = Shell("xprop -id " + window + " WM_NORMAL_HINTS 2>/dev/null");
    const std::string key = "minimum size: ";
    const auto at = hints.find(key);
    if (at == std::string::npos)
        return {0, 0};
    int width = 0, height = 0;
    if (std::sscanf(hints.c_str() + at + key.size(), "%d by %d", &width, &height) != 2)
        return {0, 0};
    return {width, height};
}

// Every control of the page lies wholly inside the window, uncovered, so a
// click anywhere on it reaches it, and every text set in a frame has as much
// room on its left as on its right.
void ExpectWhole(const Tree& tree, const std::string& when)
{
    ASSERT_GT(tree.window.width, 0) << when;
    EXPECT_FALSE(tree.controls.empty()) << when;
    for (const ControlSpot& c : tree.controls) {
        SCOPED_TRACE("\"" + c.text + "\" " + when);
        EXPECT_GE(c.x, tree.window.x);
        EXPECT_GE(c.y, tree.window.y);
        EXPECT_LE(c.x + c.width, tree.window.x + tree.window.width);
        EXPECT_LE(c.y + c.height, tree.window.y + tree.window.height);
        EXPECT_TRUE(c.reached) << "not reached all over: partly covered or outside";
    }
    for (const FramedText& f : tree.framed) {
        SCOPED_TRACE("\"" + f.text.substr(0, 30) + "...\" " + when);
        EXPECT_EQ(f.frameRight - f.frameLeft, 512);
        EXPECT_LE(f.right - f.left, 512);
        EXPECT_NEAR(f.left - f.frameLeft, f.frameRight - f.right, 1) << "lines from " << f.left << " to " << f.right
                                                                     << " in a frame from " << f.frameLeft << " to "
                                                                     << f.frameRight;
    }
}

// Every page, seen in the smallest window the app allows: nothing a person
// must click lies outside the window or under something else, and the texts
// in 512-point frames sit in the middle of them. A control that cannot be
// used there is pressed in a larger window, so that every page is seen.
TEST_F(TutorialGui, EveryPageIsWholeInTheSmallestWindow)
{
    TutorialApp app;
    auto tree = app.nextTree(60s);
    ASSERT_TRUE(tree);
    const auto [minWidth, minHeight] = MinimumSize(app.window());
    ASSERT_GT(minWidth, 0) << "no minimum size";
    const auto resize = [&](int width, int height) {
        Shell("xdotool windowsize --sync " + app.window() + " " + std::to_string(width) + " " + std::to_string(height));
        auto resized = app.nextTree();
        if (!resized)  // already that size: nothing changed, nothing new shown
            return tree;
        return resized;
    };
    tree = resize(minWidth, minHeight);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->window.width, minWidth);
    EXPECT_EQ(tree->window.height, minHeight);

    std::set<std::string> seen;
    const auto look = [&](const std::string& page) {
        ExpectPage(tree, page, "in the smallest window");
        ASSERT_TRUE(tree);
        const bool both = page == "macOSPage" && tree->has(kWeCover);
        const std::string name = page + (both ? "-both" : "");
        if (seen.insert(name).second) {
            ExpectWhole(*tree, "on " + name);
            app.screenshot(Shots() / ("smallest-" + name + ".png"));
        }
    };
    const auto go = [&](const std::string& control, const std::string& page) {
        const auto usable = std::find_if(tree->controls.begin(), tree->controls.end(), [&](const ControlSpot& c) {
            return c.text == control && c.reached && c.x >= 0 && c.y >= 0 &&
                   c.x + c.width <= tree->window.x + tree->window.width &&
                   c.y + c.height <= tree->window.y + tree->window.height;
        });
        if (usable == tree->controls.end()) {
            // Not usable here (already reported): pressed in a larger window.
            tree = resize(960, 760);
            ASSERT_TRUE(tree);
            ASSERT_TRUE(app.click(*tree, control)) << "no \"" << control << "\" on " << tree->page();
            tree = app.nextTree();
            ExpectPage(tree, page, "after \"" + control + "\"");
            tree = resize(minWidth, minHeight);
        } else {
            ASSERT_TRUE(app.click(*tree, control)) << "no \"" << control << "\" on " << tree->page();
            tree = app.nextTree();
        }
        look(page);
    };

    look("StartPage");
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"Start", "WelcomePage"},
        {"Apple Silicon", "SiliconPage"},
        {"Next Step", "Silicon2Page"},
        {"After Effects", "AfterEffectsPage"},
        {"Next Step", "AfterEffects2Page"},
        {"Next Step", "AfterEffects3Page"},
        {"Next Step", "ChooseOSPage"},
        {"Both", "macOSPage"},
        {"Next Step", "WindowsPage"},
        {"Next Step", "LastPage"},
        {"Go back", "WindowsPage"},
        {"Go back", "macOSPage"},
        {"Go back", "ChooseOSPage"},
        {"macOS", "macOSPage"},
        {"Go back", "ChooseOSPage"},
        {"Go back", "AfterEffects3Page"},
        {"Go back", "AfterEffects2Page"},
        {"Go back", "AfterEffectsPage"},
        {"Go back", "Silicon2Page"},
        {"Go back", "SiliconPage"},
        {"Go back", "WelcomePage"},
        {"Intel", "IntelPage"},
        {"Pr", "PremierPage"},
        {"Next Step", "Premier2Page"},
    };
    for (const auto& [control, page] : steps) {
        go(control, page);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(seen.size(), 15u);
}

} // namespace
