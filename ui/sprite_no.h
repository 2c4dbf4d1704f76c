#pragma once
// Numbers drawn with digit pictures: one child object per decimal digit, each showing entry d of
// a list of ten pictures. Children are reused: only a change in the number of digits adds
// (at the back) or removes (from the front) children, and an unchanged text does nothing.
// Each child is named by the count of children when it was made ("0", "1", ...), owned by the
// display and destroyed by it (at the end of the frame) when no longer needed.
//
// ImageNo draws the digits as interface images (positions in design units); SpriteRendererNo as
// world-space sprite renderers (positions in world units).
#include <string>
#include <vector>

#include "engine/core/core.h"
#include "engine/render/render.h"
#include "engine/ui/ui.h"

// What does not depend on the kind of drawable.
class SpriteNoBase : public engine::Component {
  public:
    enum class LayoutType { Center = 0, Left = 1, Right = 2 };

    // Shows `no` in decimal; a negative number is refused with an error line and changes nothing.
    void SetNo(int no);
    // Shows `no` formatted by `textFormat`: "D<n>" / "d<n>" or a run of '0's pads with zeros to
    // that width, anything else is plain decimal. The sign is not tested.
    void SetNo(int no, const std::string& textFormat);
    // The number of children.
    int Length() const { return ChildCount(); }
    const std::string& text() const { return _text; }

    // Store, then refresh the pictures (colour) or the positions (layout and span).
    void ChangeColor(engine::Color color);
    void ChangeLayout(LayoutType layoutType);
    void ChangeSpan(float textSpan);
    // Scene data: the widest the row may be, in the parent's local units (0: no limit). A
    // number with more digits than fit is drawn smaller, digits and spacing alike, to fit.
    void SetMaxWidth(float maxWidth) {
        _maxWidth = maxWidth;
        RefreshPositions();
    }
    // The ten digit pictures: entry d shows digit d. Scene data; no refresh.
    void SetSpriteList(std::vector<engine::SpritePtr> sprites) { _spriteList = std::move(sprites); }

    // Formats `no` as SetNo with a format does.
    static std::string Format(int no, const std::string& textFormat);

  protected:
    // Rebuilds the children for `text` (unless it is shown already and not forced).
    void SetText(const std::string& text, bool isForcibly);
    // Runs InitComponent on every child.
    virtual void InitComponents() = 0;

    virtual int ChildCount() const = 0;
    virtual void RemoveFirstChild() = 0;
    virtual void AddChild(const std::string& name) = 0;
    // Shows picture `sprite` (null for a character that is no digit) in `color` on child i.
    virtual void UpdateChild(int i, const engine::SpritePtr& sprite, engine::Color color) = 0;
    virtual engine::Transform& ChildTransform(int i) = 0;

    void RefreshPictures();
    void RefreshPositions();

    std::string _text;
    engine::Color _color = engine::Color::White();
    LayoutType _layoutType = LayoutType::Center;
    float _textSpan = 1;
    float _maxWidth = 0;
    std::vector<engine::SpritePtr> _spriteList;
};

template <class T>
class SpriteNo : public SpriteNoBase {
  public:
    // The children's drawables in display order, first = leftmost.
    const std::vector<engine::ComponentRef<T>>& components() const { return _componentList; }

  protected:
    virtual void InitComponent(T& component) = 0;
    virtual void UpdateComponent(T& component, const engine::SpritePtr& sprite,
                                 engine::Color color) = 0;

    void InitComponents() override {
        for (auto& c : _componentList)
            if (T* t = c.get()) InitComponent(*t);
    }
    int ChildCount() const override { return static_cast<int>(_componentList.size()); }
    void RemoveFirstChild() override {
        if (T* t = _componentList.front().get()) engine::Destroy(t->gameObject());
        _componentList.erase(_componentList.begin());
    }
    void AddChild(const std::string& name) override {
        engine::GameObject& child = engine::GameObject::Create(name, &gameObject());
        T& t = child.AddComponent<T>();
        _componentList.emplace_back(&t);
        InitComponent(t);
    }
    void UpdateChild(int i, const engine::SpritePtr& sprite, engine::Color color) override {
        if (T* t = _componentList[i].get()) UpdateComponent(*t, sprite, color);
    }
    engine::Transform& ChildTransform(int i) override {
        T* t = _componentList[i].get();
        return t ? t->transform() : transform();
    }

    std::vector<engine::ComponentRef<T>> _componentList;
};

class ImageNo : public SpriteNo<engine::Image> {
  public:
    // Whether the digit images catch pointer input (default false).
    void ChangeRaycastTarget(bool raycastTarget);

  protected:
    void InitComponent(engine::Image& image) override;
    void UpdateComponent(engine::Image& image, const engine::SpritePtr& sprite,
                         engine::Color color) override;

  private:
    bool _raycastTarget = false;
};

class SpriteRendererNo : public SpriteNo<engine::SpriteRenderer> {
  public:
    void ChangeSortingLayerName(const std::string& sortingLayerName);
    void ChangeSortingOrder(int sortingOrder);

  protected:
    void InitComponent(engine::SpriteRenderer& renderer) override;
    void UpdateComponent(engine::SpriteRenderer& renderer, const engine::SpritePtr& sprite,
                         engine::Color color) override;

  private:
    std::string _sortingLayerName = "Default";
    int _sortingOrder = 0;
};
