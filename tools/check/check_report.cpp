/*
 * Renders a finished LayoutReport as text lines or as one JSON document. Both forms take the
 * findings in the order the report holds them and draw on the same counts and figures, so they
 * agree with each other. Nothing is sorted, measured or printed here; the caller gets a string to
 * write out.
 */
#include "check/check_report.h"

#include <stdio.h>

#include "common/json_writer.h"
#include "common/shown_text.h"
#include "common/tenth_m.h"

namespace bandrec::tools {
namespace {

// Only 1 takes the singular: "1 error", but "0 errors" and "2 errors".
std::string plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string formatCheckText(const LayoutReport& report) {
    std::string out;
    for (const Finding& f : report.findings) {
        // The path, the text and the root below go through shownText because they can carry names
        // found on disk; the severity and code are printed as they are.
        out += std::string(severityName(f.severity)) + " " + f.code + " " + shownText(f.path) +
               ": " + shownText(f.text) + "\n";
    }
    const FreeableFigure& figure = report.figure;
    // Printed even with no findings, so the output has at least this line. Size and remainder are
    // whole M, while the freeable total and its five passes go through tenthMText.
    out += "summary " + shownText(report.root) + ": " +
           plural(report.count(Severity::kError), "error", "errors") + ", " +
           plural(report.count(Severity::kWarning), "warning", "warnings") + ", " +
           plural(report.count(Severity::kNote), "note", "notes") + "; size " +
           std::to_string(figure.sizeM()) + " M, at most " + tenthMText(figure.freeableTenthM()) +
           " M freeable (not named " + tenthMText(figure.normalTenthM) + ", named " +
           tenthMText(figure.treeTenthM) + ", running " + tenthMText(figure.runningTenthM) +
           ", .bin " + tenthMText(figure.binTenthM) + ", EE " + tenthMText(figure.eeTenthM) +
           "), " + std::to_string(figure.floorM()) + " M left";
    // Added only when a size was given, so a reader of the line cannot count on this part.
    if (report.hasRecycleSize) {
        out += "; recycle size " + std::to_string(report.recycleSize) + " M " +
               verdictText(report.recycleSizeVerdict());
    }
    return out + "\n";
}

std::string formatCheckJson(const LayoutReport& report) {
    std::vector<JsonObject> findings;
    for (const Finding& f : report.findings) {
        // The path and text go in without shownText, so a program reading the JSON gets them as
        // the report holds them.
        findings.push_back(JsonObject()
                                   .add("severity", severityName(f.severity))
                                   .add("code", f.code)
                                   .add("path", f.path)
                                   .add("text", f.text)
                                   .add("count", f.count)
                                   .add("tenth_m", f.tenthM));
    }
    const FreeableFigure& figure = report.figure;
    // A default Json::Value is null. Without --recycle-size the three keys fed from here are still
    // present, with null as their value, so the document keeps the same shape.
    const Json::Value recycleSize =
            report.hasRecycleSize ? Json::Value(report.recycleSize) : Json::Value();
    const Json::Value reaches =
            report.hasRecycleSize ? Json::Value(report.reachesRecycleSize()) : Json::Value();
    // Uses verdictKey where the text form uses verdictText, so the two spellings can change
    // independently.
    const Json::Value verdict = report.hasRecycleSize
                                        ? Json::Value(verdictKey(report.recycleSizeVerdict()))
                                        : Json::Value();
    JsonObject figures;
    // The tenth_m members are raw counts of tenths, not the formatted text of the summary line;
    // size_m and left_m are the whole-M values that line shows.
    figures.add("size_m", figure.sizeM())
            .add("size_tenth_m", figure.sizeTenthM)
            .add("freeable_tenth_m", figure.freeableTenthM())
            .add("freeable_tenth_m_by_pass", JsonObject()
                                                     .add("normal", figure.normalTenthM)
                                                     .add("tree", figure.treeTenthM)
                                                     .add("running", figure.runningTenthM)
                                                     .add("bin", figure.binTenthM)
                                                     .add("ee", figure.eeTenthM))
            .add("left_m", figure.floorM())
            .add("recycle_size_m", recycleSize)
            .add("reaches_recycle_size", reaches)
            .add("recycle_size_verdict", verdict);
    // exit_status comes from the same exitStatusOf call that main hands to finishOutput, so it
    // does not tell of a failure to write the document itself.
    return JsonObject()
            .add("root", report.root)
            .add("findings", findings)
            .add("errors", report.count(Severity::kError))
            .add("warnings", report.count(Severity::kWarning))
            .add("notes", report.count(Severity::kNote))
            .add("figures", figures, true)
            .add("exit_status", exitStatusOf(report))
            .document();
}

}  // namespace bandrec::tools
