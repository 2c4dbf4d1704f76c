// Every screen shape shows the whole game: in a window of each size the play screen's and the
// title's panels and controls, as drawn, lie wholly on the screen, inside the game's picture,
// and none overlaps another.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine/l10n/l10n.h"
#include "engine/platform/screen.h"
#include "engine/render/render.h"
#include "engine/store/store.h"
#include "engine/time/time.h"
#include "engine/ui/ui.h"
#include "globals/bridge.h"
#include "online/room_manager.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"

namespace {

using engine::GameObject;
using engine::Rect;

// Window pixels, origin top-left, of something drawn in the picture (pixels, origin lower-left).
Rect ToWindow(Rect pictureRect) {
    const Rect p = engine::Screen::pictureRect();
    return {p.x + pictureRect.x, p.y + p.height - pictureRect.y - pictureRect.height,
            pictureRect.width, pictureRect.height};
}

Rect Around(engine::Vector2 a, engine::Vector2 b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// The window rectangle an interface element or a world sprite is drawn over.
Rect Drawn(GameObject& o) {
    const engine::Camera* cam = engine::Camera::main();
    if (auto* sprite = o.GetComponent<engine::SpriteRenderer>()) {
        const Rect b = sprite->bounds();
        const engine::Vector3 lo = cam->WorldToScreenPoint({b.x, b.y, 0});
        const engine::Vector3 hi = cam->WorldToScreenPoint({b.x + b.width, b.y + b.height, 0});
        return ToWindow(Around({lo.x, lo.y}, {hi.x, hi.y}));
    }
    std::array<engine::Vector3, 4> k;
    engine::RectTransform::Of(o).GetWorldCorners(k);
    const engine::Canvas* canvas = o.GetComponentInParent<engine::Canvas>();
    if (canvas && canvas->renderMode() == engine::Canvas::RenderMode::WorldSpace) {
        for (auto& corner : k) corner = cam->WorldToScreenPoint(corner);
    }
    return ToWindow(Around({k[0].x, k[0].y}, {k[2].x, k[2].y}));
}

std::string Show(const Rect& r) {
    return "(" + std::to_string(int(r.x)) + ", " + std::to_string(int(r.y)) + ") " +
           std::to_string(int(r.width)) + " x " + std::to_string(int(r.height));
}

bool Overlap(const Rect& a, const Rect& b) {
    constexpr float e = 0.5f;  // edges that touch do not overlap
    return a.x + e < b.x + b.width && b.x + e < a.x + a.width && a.y + e < b.y + b.height &&
           b.y + e < a.y + a.height;
}

struct Shape {
    int width, height;
};

class ScreenShapes : public EngineFixture, public ::testing::WithParamInterface<Shape> {
  protected:
    TempFolder folder{"shapes"};

    void SetUp() override {
        EngineFixture::SetUp();
        engine::SaveStore::Open(folder.path() / "save.db");
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        engine::Screen::SetOutputSize(GetParam().width, GetParam().height);
        LogTest::Init();
        RegisterScenes();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        engine::SaveStore::Close();
        engine::Screen::SetMetrics(1920, 1080);
    }

    // Draws a frame and checks the named objects: each on screen, none over another.
    void Check(const std::vector<std::string>& names, const std::string& what) {
        ASSERT_TRUE(engine::Renderer::CaptureScreen());
        const Rect screen{0, 0, float(engine::Screen::outputWidth()),
                          float(engine::Screen::outputHeight())};
        const Rect picture = engine::Screen::pictureRect();
        std::vector<std::pair<std::string, Rect>> drawn;
        for (const std::string& name : names) {
            GameObject* o = GameObject::Find(name);
            ASSERT_NE(o, nullptr) << what << ": " << name << " is missing";
            const Rect r = Drawn(*o);
            EXPECT_GT(r.width * r.height, 0) << what << ": " << name;
            for (const Rect& area : {screen, picture})
                EXPECT_TRUE(r.x >= area.x - 0.5f && r.y >= area.y - 0.5f &&
                            r.x + r.width <= area.x + area.width + 0.5f &&
                            r.y + r.height <= area.y + area.height + 0.5f)
                    << what << ": " << name << " " << Show(r) << " is not wholly inside "
                    << Show(area);
            drawn.emplace_back(name, r);
        }
        for (std::size_t i = 0; i < drawn.size(); ++i)
            for (std::size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(Overlap(drawn[i].second, drawn[j].second))
                    << what << ": " << drawn[i].first << " " << Show(drawn[i].second)
                    << " overlaps " << drawn[j].first << " " << Show(drawn[j].second);
    }
};

TEST_P(ScreenShapes, ThePlayScreenIsWholeAndNothingOverlaps) {
    engine::SceneManager::LoadSceneNow(kGameScene);
    Frames(240);  // past the start banner
    Check({"ScorePanel", "BoxFrame", "Frame", "Badge", "DropPrompt", "MovePrompt", "ShakePrompt"},
          "play");
    // The preview's caption sits on the preview frame's rim by design: on screen is enough.
    Check({"game_next"}, "play");
}

// The "next" caption is read on the preview frame's tab: in every language its text, as drawn,
// lies inside the tab's brown face (the tab's box in the frame's art, less its outline).
TEST_P(ScreenShapes, TheNextCaptionSitsOnThePreviewTab) {
    engine::SceneManager::LoadSceneNow(kGameScene);
    Frames(240);
    GameObject* caption = GameObject::Find("game_next");
    ASSERT_NE(caption, nullptr);
    const Rect frame = Drawn(*GameObject::Find("Frame"));
    // preview_frame.svg is 280 x 296; the tab is the rectangle at (70, 6), 140 x 50, outlined 6.
    const float sx = frame.width / 280, sy = frame.height / 296;
    const Rect tab{frame.x + 73 * sx, frame.y + 9 * sy, 134 * sx, 44 * sy};
    for (const char* locale : {"ja", "en", "zh"}) {
        ASSERT_TRUE(engine::StringTables::SetCurrentLocale(locale));
        ASSERT_TRUE(engine::Renderer::CaptureScreen());
        const engine::Text& text = *caption->GetComponent<engine::Text>();
        const Rect own = Drawn(*caption);
        const float scale = own.width / engine::RectTransform::Of(*caption).rect().width;
        const engine::Vector2 drawn = text.drawnSize() * scale;
        ASSERT_GT(drawn.x, 0) << locale;
        const Rect words{own.x + (own.width - drawn.x) / 2, own.y + (own.height - drawn.y) / 2,
                         drawn.x, drawn.y};
        EXPECT_TRUE(words.x >= tab.x - 0.5f && words.y >= tab.y - 0.5f &&
                    words.x + words.width <= tab.x + tab.width + 0.5f &&
                    words.y + words.height <= tab.y + tab.height + 0.5f)
            << locale << ": \"" << text.text() << "\" " << Show(words) << " is not on the tab "
            << Show(tab);
    }
    engine::StringTables::SetCurrentLocale("ja");
}

// The how-to book's close button sits on the window's body, clear of its ears.
TEST_P(ScreenShapes, TheBooksCloseButtonKeepsOffTheEars) {
    engine::SceneManager::LoadSceneNow(kTitleScene);
    Frames(2);
    engine::Transform& frame = *GameObject::Find("HowToPlayDialog")->transform().Find("Frame");
    const Rect w = Drawn(frame.gameObject());
    const Rect close = Drawn(frame.Find("CloseButton")->gameObject());
    // dialog_frame.svg is 1200 x 800: the body is the rectangle from (8, 60), 1184 x 724; the
    // ears show above it (to 64 with the outline) over x 64..246 and, mirrored, 954..1136.
    const float sx = w.width / 1200, sy = w.height / 800;
    const Rect body{w.x + 8 * sx, w.y + 60 * sy, 1184 * sx, 724 * sy};
    const Rect ears[] = {{w.x + 64 * sx, w.y, 182 * sx, 64 * sy},
                         {w.x + 954 * sx, w.y, 182 * sx, 64 * sy}};
    EXPECT_TRUE(close.x >= body.x && close.y >= body.y &&
                close.x + close.width <= body.x + body.width &&
                close.y + close.height <= body.y + body.height)
        << Show(close) << " is not on the body " << Show(body);
    for (const Rect& ear : ears)
        EXPECT_FALSE(Overlap(close, ear)) << Show(close) << " covers the ear " << Show(ear);
}

// The book's page counter sits on the paper: inside the frame's dotted border and below the
// page's text, touching neither.
TEST_P(ScreenShapes, TheBooksPageCounterSitsInsideThePage) {
    engine::SceneManager::LoadSceneNow(kTitleScene);
    Frames(2);
    engine::Transform& frame = *GameObject::Find("HowToPlayDialog")->transform().Find("Frame");
    const Rect w = Drawn(frame.gameObject());
    const Rect counter = Drawn(frame.Find("PageText")->gameObject());
    // dialog_frame.svg is 1200 x 800; its dotted border is the rectangle from (34, 86),
    // 1132 x 672, drawn 5 wide.
    const float sx = w.width / 1200, sy = w.height / 800;
    const Rect inside{w.x + 36.5f * sx, w.y + 88.5f * sy, 1127 * sx, 667 * sy};
    EXPECT_TRUE(counter.x >= inside.x && counter.y >= inside.y &&
                counter.x + counter.width <= inside.x + inside.width &&
                counter.y + counter.height <= inside.y + inside.height)
        << Show(counter) << " is not inside the dotted border " << Show(inside);
    for (int p = 1; p <= 9; ++p) {
        const std::string n = std::to_string(p);
        engine::Transform* text = frame.Find("Page" + n)->Find("howto_page_" + n);
        ASSERT_NE(text, nullptr) << n;
        const Rect words = Drawn(text->gameObject());
        EXPECT_GE(counter.y, words.y + words.height - 0.5f)
            << "page " << n << ": the counter " << Show(counter) << " runs into the text "
            << Show(words);
    }
}

TEST_P(ScreenShapes, TheTitleIsWholeAndNothingOverlaps) {
    engine::SceneManager::LoadSceneNow(kTitleScene);
    Frames(30);
    const std::vector<std::string> title = {
        "TitleLogo",       "MenuCat",        "StartButton",     "ScoreButton",  "OptionButton",
        "ExitButton",      "LanguageButton", "HowToPlayButton", "CreditButton", "LanguagePrompt",
        "HowToPlayPrompt", "CreditPrompt",   "Version"};
    Check(title, "title");
    // Each room panel once shown, over the same screen.
    RoomManager* rooms = GameObject::Find("RoomManager")->GetComponent<RoomManager>();
    ASSERT_NE(rooms, nullptr);
    rooms->SetJoinRoom(true, false, false);
    auto withPanel = title;
    withPanel.push_back("RoomOff");
    Check(withPanel, "title, room panel");
    rooms->SetJoinRoom(true, true, true);
    withPanel.back() = "RoomOn";
    Check(withPanel, "title, joined room panel");
}

INSTANTIATE_TEST_SUITE_P(Windows, ScreenShapes,
                         ::testing::Values(Shape{1920, 1080}, Shape{1920, 1200}, Shape{1440, 1080},
                                           Shape{2560, 1080}, Shape{1280, 720}, Shape{3840, 2160}),
                         [](const auto& info) {
                             return std::to_string(info.param.width) + "x" +
                                    std::to_string(info.param.height);
                         });

}  // namespace
