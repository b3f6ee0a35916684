// The CR line splitter fed any bytes, whole and cut into pieces: its lines must match a plain
// model of the format, however the bytes arrive.
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "index/line_splitter.h"
#include "line_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace bandrec;
    using fuzz::check;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<fuzz::ModelLine> model = fuzz::modelLines(bytes);
    const std::vector<LineToken> whole = splitLines(bytes);
    check(whole.size() == model.size());
    for (size_t i = 0; i < model.size(); ++i) {
        check(whole[i].complete == model[i].complete && whole[i].valid == model[i].valid);
        check(whole[i].text == (model[i].valid ? model[i].text : std::string_view()));
    }
    for (size_t chunk : {1, 3, 128}) {
        if (chunk == 1 && bytes.size() > 512) continue;
        LineSplitter splitter;
        std::vector<LineToken> tokens;
        for (size_t at = 0; at < bytes.size(); at += chunk) {
            splitter.feed(bytes.substr(at, chunk), &tokens);
        }
        splitter.finish(&tokens);
        check(tokens == whole);
    }
    return 0;
}
