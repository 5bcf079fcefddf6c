// Message boxes in a page: a modal dialog over the canvas (web_page.js), with the box's caption, text
// and buttons, the first button the default; Return answers it, Y and N answer Yes and No, Escape No (OK
// in a box of one button), or a click. The asking thread waits for the answer on an atomic word, which
// a worker may; the main thread (the window thread) must never wait, since the page, the dialog with it,
// only runs once it has returned to the browser. A box the window thread asks for is therefore shown
// without waiting, and its asker goes on at once with the answer 0 that a box not shown gives. The
// program's end takes every dialog away: a thread still waiting then waits for good, like any thread.
#include "platform/native_message_box.h"

#include "platform/web/web_page.h"

#include <emscripten/emscripten.h>
#include <emscripten/threading.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zantrel::platform {

namespace {
constexpr int32_t unanswered = -1;
std::atomic<int32_t> next_id{1};

// The boxes asked for and not yet answered, each living on its asker's stack (a worker's) or, for a box
// of the window thread, on the heap until it is answered.
struct open_box {
    open_box(const std::string& box_text, const std::string& box_caption, bool page_owns)
        : id(next_id.fetch_add(1)), text(box_text), caption(box_caption), owned_by_page(page_owns) {}
    int32_t id;
    std::atomic<int32_t> answer{unanswered};
    std::string text, caption;
    bool owned_by_page; // nobody waits: the answer frees it
};
std::mutex boxes_mutex;
std::vector<open_box*> boxes;

void add(open_box* box) {
    std::lock_guard lock(boxes_mutex);
    boxes.push_back(box);
}
} // namespace

int32_t show_native_message_box(const std::string& text, const std::string& caption, uint32_t style, bool) {
    if (emscripten_is_main_browser_thread()) {
        // A window thread that does not wait may ask for the same box at every frame; one of it on the
        // page at a time is enough.
        {
            std::lock_guard lock(boxes_mutex);
            for (const open_box* open : boxes)
                if (open->owned_by_page && open->text == text && open->caption == caption) return 0;
        }
        auto* box = new open_box(text, caption, true);
        add(box);
        zantrel_web_show_box(box->id, box->text.c_str(), box->caption.c_str(), int(style));
        return 0;
    }
    open_box box(text, caption, false);
    add(&box);
    zantrel_web_show_box(box.id, box.text.c_str(), box.caption.c_str(), int(style));
    int32_t answer;
    while ((answer = box.answer.load()) == unanswered)
        box.answer.wait(unanswered);
    return answer;
}

void native_message_box_owner(uintptr_t) {}

} // namespace zantrel::platform

using namespace zantrel::platform;

// The page's dialog `id` was answered (main thread).
extern "C" EMSCRIPTEN_KEEPALIVE void zantrel_web_box_answered(int id, int answer) {
    open_box* found = nullptr;
    {
        std::lock_guard lock(boxes_mutex);
        for (auto it = boxes.begin(); it != boxes.end(); ++it)
            if ((*it)->id == id) {
                found = *it;
                boxes.erase(it);
                break;
            }
    }
    if (!found) return;
    if (found->owned_by_page) {
        delete found;
        return;
    }
    found->answer.store(answer);
    found->answer.notify_all();
}
