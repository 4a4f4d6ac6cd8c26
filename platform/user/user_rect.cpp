// Rectangles (half-open: right and bottom are outside) and the update
// region built from them.
#include <algorithm>

#include "platform/user/user_internal.h"

namespace {

// An inverted rectangle counts as empty too, which Intersection relies on.
bool EmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Rectangles that do not meet give an inverted result: spans 0 to 10 and 20 to 30 yield left 20,
// right 10. Callers must test it with EmptyRect.
RECT Intersection(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// The parts of `from` outside `cut`, as up to four rectangles: the band above,
// the band below, and the pieces left and right between them.
void Difference(const RECT& from, const RECT& cut, std::vector<RECT>* out) {
    RECT inner = Intersection(from, cut);
    if (EmptyRect(inner)) {
        out->push_back(from);
        return;
    }
    // The bands take the full width and the side pieces only the height of the cut, so nothing
    // overlaps. Cutting (3,4,6,8) from (0,0,10,10) leaves (0,0,10,4), (0,8,10,10), (0,4,3,8) and
    // (6,4,10,8).
    if (from.top < inner.top) out->push_back(RECT{from.left, from.top, from.right, inner.top});
    if (inner.bottom < from.bottom) out->push_back(RECT{from.left, inner.bottom, from.right, from.bottom});
    if (from.left < inner.left) out->push_back(RECT{from.left, inner.top, inner.left, inner.bottom});
    if (inner.right < from.right) out->push_back(RECT{inner.right, inner.top, from.right, inner.bottom});
}

}  // namespace

// The box may also cover pixels outside the region, when the parts lie apart.
RECT UserRegion::Bounds() const {
    if (parts.empty()) return RECT{0, 0, 0, 0};
    RECT b = parts[0];
    for (const RECT& r : parts) {
        b.left = std::min(b.left, r.left);
        b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right);
        b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

void UserRegion::Add(const RECT& rect) {
    if (EmptyRect(rect)) return;
    // Keep the parts disjoint: add only what no part covers yet.
    std::vector<RECT> pieces{rect};
    // Each existing part cuts the remaining pieces further. With (0,0,10,10) present, adding
    // (5,0,15,10) stores only (10,0,15,10).
    for (const RECT& have : parts) {
        std::vector<RECT> rest;
        for (const RECT& p : pieces) Difference(p, have, &rest);
        pieces.swap(rest);
        if (pieces.empty()) return;
    }
    // Neighbouring parts are not merged, so the list can grow with many small additions.
    parts.insert(parts.end(), pieces.begin(), pieces.end());
}

void UserRegion::Subtract(const RECT& rect) {
    if (EmptyRect(rect)) return;
    std::vector<RECT> rest;
    for (const RECT& p : parts) Difference(p, rect, &rest);
    parts.swap(rest);
}

// Shrinking disjoint parts keeps them disjoint. An empty rect removes everything here, whereas in
// Subtract it changes nothing.
void UserRegion::Clip(const RECT& rect) {
    std::vector<RECT> kept;
    for (const RECT& p : parts) {
        RECT r = Intersection(p, rect);
        if (!EmptyRect(r)) kept.push_back(r);
    }
    parts.swap(kept);
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom) {
    if (!rect) return FALSE;
    *rect = RECT{left, top, right, bottom};
    return TRUE;
}

BOOL SetRectEmpty(RECT* rect) { return SetRect(rect, 0, 0, 0, 0); }

BOOL IsRectEmpty(const RECT* rect) { return !rect || EmptyRect(*rect); }

BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out) return FALSE;
    if (!a || !b) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // Computed into a local first, so out may be the same rectangle as a or b. Rectangles that
    // only touch at an edge share no pixel and give FALSE.
    RECT r = Intersection(*a, *b);
    if (EmptyRect(r)) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *out = r;
    return TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out) return FALSE;
    // An empty input is ignored instead of stretching the result: (0,0,0,0) with (5,5,9,9) gives
    // (5,5,9,9).
    bool emptyA = !a || EmptyRect(*a), emptyB = !b || EmptyRect(*b);
    if (emptyA && emptyB) {
        *out = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (emptyA) {
        *out = *b;
    } else if (emptyB) {
        *out = *a;
    } else {
        *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                    std::max(a->bottom, b->bottom)};
    }
    return TRUE;
}

BOOL CopyRect(RECT* out, const RECT* in) {
    if (!out || !in) return FALSE;
    *out = *in;
    return TRUE;
}

BOOL OffsetRect(RECT* rect, int dx, int dy) {
    if (!rect) return FALSE;
    rect->left += dx;
    rect->right += dx;
    rect->top += dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL InflateRect(RECT* rect, int dx, int dy) {
    if (!rect) return FALSE;
    // Both sides move, so the width changes by twice dx. A negative dx can invert the rectangle: 0
    // to 10 with -6 becomes 6 to 4, which counts as empty.
    rect->left -= dx;
    rect->right += dx;
    rect->top -= dy;
    rect->bottom += dy;
    return TRUE;
}

BOOL PtInRect(const RECT* rect, POINT point) {
    return rect && point.x >= rect->left && point.x < rect->right && point.y >= rect->top && point.y < rect->bottom;
}

// Compares coordinates only, so two empty rectangles at different places are not equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
