/*
 * Turns an integer into a row of digit children and keeps their pictures, places and scale in step
 * with the stored settings. Both SetNo overloads end in SetText, which stores the string, matches
 * the number of children to its length and then refreshes pictures and positions; the Change
 * methods store one setting and rerun the step it affects. Children are reached through virtual
 * hooks, so the two concrete classes say only how a drawable is set up and how it shows a picture.
 * Index i means the same character in _text and in the child list.
 */
#include "ui/sprite_no.h"

#include <cmath>
#include <cstdlib>

#include "engine/log/log.h"

using namespace engine;

void SpriteNoBase::SetNo(int no) {
    if (no < 0) {
        std::string line = "{0}は0以上にする必要があります";
        // The literal above contains the placeholder, so find succeeds; 3 is the placeholder's
        // length.
        line.replace(line.find("{0}"), 3, std::to_string(no));
        Log::Error(line);
        return;
    }
    SetText(std::to_string(no), false);
}

void SpriteNoBase::SetNo(int no, const std::string& textFormat) {
    SetText(Format(no, textFormat), false);
}

// Examples: 7 with "D3" gives "007", -7 with "000" gives "-007", and 1234 with "00" stays "1234".
std::string SpriteNoBase::Format(int no, const std::string& textFormat) {
    std::size_t width = 0;
    if (textFormat.size() > 1 && (textFormat[0] == 'D' || textFormat[0] == 'd')) {
        char* end = nullptr;
        const long w = std::strtol(textFormat.c_str() + 1, &end, 10);
        // The whole tail must be a number from 1 to 99; "D3x", "D0" and "D100" leave the width at
        // 0, which means no padding.
        if (end && *end == '\0' && w > 0 && w < 100) width = static_cast<std::size_t>(w);
    } else if (!textFormat.empty() && textFormat.find_first_not_of('0') == std::string::npos) {
        width = textFormat.size();
    }
    const bool negative = no < 0;
    // Widened before negating, because the negated smallest int does not fit in an int.
    std::string digits = std::to_string(negative ? -static_cast<long long>(no) : no);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return negative ? "-" + digits : digits;
}

void SpriteNoBase::SetText(const std::string& text, bool isForcibly) {
    if (text == _text && !isForcibly) return;
    _text = text;
    const int n = static_cast<int>(_text.size());
    // Going from 3 characters to 1 drops the two leftmost children, so the survivors change index
    // and must be redrawn below.
    while (ChildCount() != n) {
        if (ChildCount() > n)
            RemoveFirstChild();
        else
            AddChild(std::to_string(ChildCount()));
    }
    RefreshPictures();
    RefreshPositions();
}

void SpriteNoBase::RefreshPictures() {
    for (int i = 0; i < ChildCount() && i < static_cast<int>(_text.size()); ++i) {
        // A minus sign gives -3 here: it takes a place in the row but has no picture.
        const int d = _text[i] - '0';
        // Only digits have pictures; anything else (a caller's wrong format) shows none.
        const bool ok = d >= 0 && d <= 9 && d < static_cast<int>(_spriteList.size());
        UpdateChild(i, ok ? _spriteList[d] : SpritePtr{}, _color);
    }
}

void SpriteNoBase::RefreshPositions() {
    const int n = static_cast<int>(_text.size());
    // A row of n digits is about n spans wide; a longer one than its place allows shrinks.
    const float row = static_cast<float>(n) * std::fabs(_textSpan);
    // Six digits at span 30 make a row of 180; with a limit of 120, k is 2/3 and the spacing
    // becomes 20.
    const float k = _maxWidth > 0 && row > _maxWidth ? _maxWidth / row : 1;
    for (int i = 0; i < ChildCount() && i < n; ++i) {
        float x = 0;
        // For three digits the offsets in spans are -1, 0, 1 centred, 0, 1, 2 left and -2, -1, 0
        // right.
        switch (_layoutType) {
            case LayoutType::Center:
                x = (i - (n - 1) * 0.5f) * _textSpan;
                break;
            case LayoutType::Left:
                x = i * _textSpan;
                break;
            case LayoutType::Right:
                x = (i + 1 - n) * _textSpan;
                break;
        }
        ChildTransform(i).SetLocalPosition({x * k, 0, 0});
        ChildTransform(i).SetLocalScale({k, k, 1});
    }
}

void SpriteNoBase::ChangeColor(Color color) {
    _color = color;
    RefreshPictures();
}

void SpriteNoBase::ChangeLayout(LayoutType layoutType) {
    _layoutType = layoutType;
    RefreshPositions();
}

void SpriteNoBase::ChangeSpan(float textSpan) {
    _textSpan = textSpan;
    RefreshPositions();
}

// ---------------------------------------------------------------- ImageNo

void ImageNo::ChangeRaycastTarget(bool raycastTarget) {
    // Stored as well as applied, so that children added later get it through InitComponent.
    _raycastTarget = raycastTarget;
    InitComponents();
}

void ImageNo::InitComponent(Image& image) { image.SetRaycastTarget(_raycastTarget); }

void ImageNo::UpdateComponent(Image& image, const SpritePtr& sprite, Color color) {
    image.SetSprite(sprite);
    image.SetColor(color);
    // Comes after SetSprite, since the native size is that of the picture now shown.
    image.SetNativeSize();
}

// ---------------------------------------------------------------- SpriteRendererNo

void SpriteRendererNo::ChangeSortingLayerName(const std::string& sortingLayerName) {
    _sortingLayerName = sortingLayerName;
    InitComponents();
}

void SpriteRendererNo::ChangeSortingOrder(int sortingOrder) {
    _sortingOrder = sortingOrder;
    InitComponents();
}

void SpriteRendererNo::InitComponent(SpriteRenderer& renderer) {
    renderer.SetSortingLayerName(_sortingLayerName);
    renderer.SetSortingOrder(_sortingOrder);
}

void SpriteRendererNo::UpdateComponent(SpriteRenderer& renderer, const SpritePtr& sprite,
                                       Color color) {
    renderer.SetSprite(sprite);
    renderer.SetColor(color);
}
