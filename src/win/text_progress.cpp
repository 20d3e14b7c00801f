/*
 * Implements a progress bar class whose state lives in a BarState hung on each window's user data
 * from WM_NCCREATE until WM_NCDESTROY. Range and position messages change that state and
 * invalidate the bar. WM_PAINT splits the client area at the filled width and draws the same text
 * twice, each pass clipped to one part. The text is the window text when one is set, otherwise a
 * percentage worked out from the state.
 */
#include "win/text_progress.h"

#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <string>

#include "win/resource_ids.h"

namespace veltro::win {

namespace {

struct BarState {
    int low = 0;
    int high = 100;
    int position = 0;
};

BarState* StateOf(HWND bar) {
    return reinterpret_cast<BarState*>(GetWindowLongPtrW(bar, GWLP_USERDATA));
}

std::wstring TextOf(HWND bar, const BarState& state) {
    const int length = GetWindowTextLengthW(bar);
    if (length > 0) {
        // One extra character for the terminator, then the string is cut to the count
        // GetWindowTextW reports it copied.
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        text.resize(static_cast<std::size_t>(GetWindowTextW(bar, text.data(), length + 1)));
        return text;
    }
    // Worked in long long so that the subtraction cannot overflow int; the position is not clamped
    // here, so low 0, high 200, position 50 shows 25%, and a position above high shows more than
    // 100%.
    const long long span = static_cast<long long>(state.high) - state.low;
    const long long done = static_cast<long long>(state.position) - state.low;
    const long long percent = span > 0 ? done * 100 / span : 0;
    wchar_t buffer[16];
    std::swprintf(buffer, 16, L"%lld%%", percent);
    return buffer;
}

// Clamps done to 0..span so the filled part stays inside the client; a client 300 wide with range
// 0..100 and position 40 gives 40*300/100 = 120 pixels.
int FilledWidth(const RECT& client, const BarState& state) {
    const long long span = static_cast<long long>(state.high) - state.low;
    if (span <= 0) return 0;
    long long done = static_cast<long long>(state.position) - state.low;
    if (done < 0) done = 0;
    if (done > span) done = span;
    return static_cast<int>(done * (client.right - client.left) / span);
}

// The text once over each part, clipped to it, so it reads on both colours.
void Paint(HWND bar, HDC dc) {
    const BarState& state = *StateOf(bar);
    RECT client;
    GetClientRect(bar, &client);
    RECT filled = client;
    filled.right = client.left + FilledWidth(client, state);
    RECT rest = client;
    rest.left = filled.right;
    const std::wstring text = TextOf(bar, state);
    // Takes the parent dialog's font; when that is null, the DC keeps its default font and nothing
    // is restored afterwards.
    const auto font = reinterpret_cast<HFONT>(SendMessageW(GetParent(bar), WM_GETFONT, 0, 0));
    const HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    SetBkMode(dc, TRANSPARENT);
    const struct {
        const RECT& part;
        int back;
        int fore;
    } parts[] = {{filled, COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT},
                 {rest, COLOR_WINDOW, COLOR_WINDOWTEXT}};
    for (const auto& p : parts) {
        // At 0% the filled part is empty and at 100% the rest is, so that part is neither filled
        // nor drawn.
        if (p.part.right <= p.part.left) continue;
        FillRect(dc, &p.part, GetSysColorBrush(p.back));
        SetTextColor(dc, GetSysColor(p.fore));
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, p.part.left, p.part.top, p.part.right, p.part.bottom);
        // The text is laid out over the whole client in both passes, so it sits centred on the bar
        // and each clip shows only the slice over its own part.
        RECT area = client;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
                  DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        RestoreDC(dc, saved);
    }
    if (oldFont) SelectObject(dc, oldFont);
}

LRESULT CALLBACK Procedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    BarState* state = StateOf(bar);
    switch (message) {
        case WM_NCCREATE:
            // The state is made here and deleted at WM_NCDESTROY; any message that finds no state
            // either passes to DefWindowProcW or answers 0.
            SetWindowLongPtrW(bar, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new BarState));
            break;
        case WM_NCDESTROY:
            delete state;
            SetWindowLongPtrW(bar, GWLP_USERDATA, 0);
            break;
        case PBM_SETRANGE32:
            if (!state) break;
            state->low = static_cast<int>(wParam);
            state->high = static_cast<int>(lParam);
            InvalidateRect(bar, nullptr, FALSE);
            return 0;
        case PBM_SETPOS: {
            if (!state) break;
            const int previous = state->position;
            state->position = static_cast<int>(wParam);
            InvalidateRect(bar, nullptr, FALSE);
            return previous;
        }
        case PBM_GETPOS:
            return state ? state->position : 0;
        case PBM_GETRANGE:
            if (!state) return 0;
            if (auto* range = reinterpret_cast<PBRANGE*>(lParam)) {
                range->iLow = state->low;
                range->iHigh = state->high;
            }
            // A nonzero wParam asks for the low end, otherwise the high end; the PBRANGE, when one
            // is given, receives both.
            return wParam ? state->low : state->high;
        case WM_SETTEXT: {
            // The default handling stores the text; the invalidation then repaints the bar with
            // it.
            const LRESULT result = DefWindowProcW(bar, message, wParam, lParam);
            InvalidateRect(bar, nullptr, FALSE);
            return result;
        }
        case WM_ERASEBKGND:
            // Paint fills each nonempty part itself, so the background erase is skipped.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(bar, &paint);
            if (state) Paint(bar, dc);
            EndPaint(bar, &paint);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(bar, message, wParam, lParam);
}

}  // namespace

void RegisterTextProgressClass() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &Procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    windowClass.lpszClassName = L"" VELTRO_PROGRESS_CLASS;
    RegisterClassExW(&windowClass);
}

}  // namespace veltro::win
