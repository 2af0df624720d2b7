/*
 * Keeps solid brushes in a table keyed by their own address, which doubles as the handle callers
 * see. Creating adds an entry, reading the colour and deleting look the handle up, and a handle
 * not in the table is refused without being read through. The table's own lock guards each access.
 */
#include "platform/gdi/gdi_brush.h"

#include <map>
#include <memory>
#include <mutex>

namespace plat {

namespace {

struct Brush {
    COLORREF color = 0;
};

struct Brushes {
    std::mutex lock;
    std::map<const void*, std::unique_ptr<Brush>> live;
};

// Never destroyed, so a brush deleted from a global destructor still finds its table.
Brushes& GetBrushes() {
    static Brushes* brushes = new Brushes;
    return *brushes;
}

}  // namespace

HBRUSH CreateSolidBrush(COLORREF color) {
    Brushes& b = GetBrushes();
    auto brush = std::make_unique<Brush>();
    brush->color = color;
    // Read before the move below empties the pointer.
    HBRUSH handle = brush.get();
    std::lock_guard lock(b.lock);
    b.live.emplace(handle, std::move(brush));
    return handle;
}

bool GetBrushColor(HBRUSH brush, COLORREF* color) {
    Brushes& b = GetBrushes();
    std::lock_guard lock(b.lock);
    auto it = b.live.find(brush);
    if (it == b.live.end())
        return false;
    if (color != nullptr)
        *color = it->second->color;
    return true;
}

bool DeleteBrush(HGDIOBJ object) {
    Brushes& b = GetBrushes();
    std::lock_guard lock(b.lock);
    return b.live.erase(object) > 0;
}

}  // namespace plat
