// The small widgets as the two scenes carry them: the panels that differ on a phone, the label
// with DataShow, the version, and the debug overlay that only a developer option shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/platform/screen.h"
#include "engine/store/store.h"
#include "globals/bridge.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "support/temp_folder.h"
#include "ui/widgets.h"

using engine::GameObject;

namespace {

// An object of the loaded scenes by name, active or not.
GameObject* Under(engine::Transform& t, const std::string& name) {
    if (t.gameObject().name() == name) return &t.gameObject();
    for (std::size_t i = 0; i < t.childCount(); ++i)
        if (GameObject* found = Under(t.GetChild(i), name)) return found;
    return nullptr;
}
GameObject* Anywhere(const std::string& name) {
    for (GameObject* root : engine::SceneManager::RootObjects())
        if (GameObject* found = Under(root->transform(), name)) return found;
    return nullptr;
}

class SceneWidgetsTest : public EngineFixture {
  protected:
    TempFolder folder{"scene-widgets"};

    void SetUp() override {
        EngineFixture::SetUp();
        engine::SaveStore::Open((folder.path() / "save.db").string());
        LogTest::SetServerUrlSetting("https://127.0.0.1:9/");
        engine::Screen::SetMetrics(1920, 1080);
        LogTest::Init();
        RegisterScenes();
    }
    void TearDown() override {
        ShowDebugOverlay(false);
        EngineFixture::TearDown();
        engine::SaveStore::Close();
    }
    static void Load(const char* scene) {
        Bridge::logo = true;  // a later title visit: no logo sequence
        engine::SceneManager::LoadSceneNow(scene);
        Frames(2);  // every widget has started
    }
};

struct Panel {
    float alpha;
    bool pointer;
    bool operator==(const Panel&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Panel& p) {
    return out << "alpha " << p.alpha << (p.pointer ? ", takes the pointer" : ", no pointer");
}
Panel Of(const engine::CanvasGroup& g) { return {g.alpha(), g.blocksRaycasts()}; }

// On this desktop each panel stays as its scene built it; on the platforms that differ, each
// panel's own rule shows or hides it.
TEST_F(SceneWidgetsTest, PanelsThatDifferOnAPhoneFollowThePlatform) {
    const Panel shown{1, true}, hidden{0, false};
    const struct {
        const char* scene;
        const char* panel;
        Panel built;
        Panel iPhone, android, windows, macOS;  // macOS, like this desktop, leaves it as built
    } cases[] = {
        // ShowButton: the Exit button, which a phone app does not have.
        {kTitleScene, "ExitButton", shown, hidden, hidden, shown, shown},
        // ShowSumaho: the touch buttons for pause and shake, which only a phone needs.
        {kGameScene, "TouchButtons", hidden, shown, shown, hidden, hidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.panel);
        Load(c.scene);
        GameObject* panel = GameObject::Find(c.panel);
        ASSERT_NE(panel, nullptr);
        auto* group = panel->GetComponent<engine::CanvasGroup>();
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(Of(*group), c.built) << "on this desktop";
        // Each platform from the panel as built.
        auto apply = [&](PlayerPlatform p) {
            group->SetAlpha(c.built.alpha);
            group->SetBlocksRaycasts(c.built.pointer);
            if (auto* b = panel->GetComponent<ShowButton>()) b->ApplyFor(p);
            if (auto* s = panel->GetComponent<ShowSumaho>()) s->ApplyFor(p);
            return Of(*group);
        };
        ASSERT_TRUE(panel->GetComponent<ShowButton>() || panel->GetComponent<ShowSumaho>());
        EXPECT_EQ(apply(PlayerPlatform::IPhone), c.iPhone);
        EXPECT_EQ(apply(PlayerPlatform::Android), c.android);
        EXPECT_EQ(apply(PlayerPlatform::Windows), c.windows);
        EXPECT_EQ(apply(PlayerPlatform::MacOS), c.macOS);
    }
}

TEST_F(SceneWidgetsTest, ThePlayerNameLabelCarriesDataShowAndTheTitleItsVersion) {
    Load(kGameScene);
    GameObject* name = GameObject::Find("PlayerName");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(name->GetComponent<DataShow>(), nullptr);
    name->GetComponent<DataShow>()->SetData("tama");
    EXPECT_EQ(name->GetComponent<engine::Text>()->text(), "tama");

    Load(kTitleScene);
    GameObject* version = GameObject::Find("Version");
    ASSERT_NE(version, nullptr);
    ASSERT_NE(version->GetComponent<Version>(), nullptr);
    EXPECT_EQ(version->GetComponent<engine::Text>()->text(),
              "Ver:" + Version::ApplicationVersion());
}

// Both scenes carry the overlay; a player never sees it, a developer's option shows its ten
// lines, refreshed as the frames go by.
TEST_F(SceneWidgetsTest, TheDebugOverlayShowsOnlyWhenAskedFor) {
    for (const char* scene : {kTitleScene, kGameScene}) {
        for (bool asked : {false, true}) {
            SCOPED_TRACE(std::string(scene) + (asked ? " with" : " without") + " the option");
            ShowDebugOverlay(asked);
            Load(scene);
            GameObject* overlay = Anywhere("DebugOverlay");
            ASSERT_NE(overlay, nullptr);
            EXPECT_EQ(overlay->activeInHierarchy(), asked);
            GameObject* fps = Anywhere("ViewFPS");
            ASSERT_NE(fps, nullptr);
            ASSERT_NE(fps->GetComponent<ViewFPS>(), nullptr);
            const std::string& text = fps->GetComponent<engine::Text>()->text();
            if (!asked) {
                EXPECT_EQ(text, "") << "an overlay that is not shown does not run";
                continue;
            }
            EXPECT_EQ(text.rfind("FPS: 60.00\n", 0), 0u) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9) << text;
            EXPECT_NE(text.find("Screen:(1920, 1080)"), std::string::npos) << text;
            EXPECT_NE(text.find("Draw Calls: "), std::string::npos) << text;
        }
    }
}

}  // namespace
