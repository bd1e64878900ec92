// Writes the model's numbers with nine significant digits, enough to read every f32 back exactly.
#include "table_export.h"

#include <fmt/format.h>
#include <span>
#include <sstream>

namespace quellix::predictor_tools {

namespace {

constexpr std::size_t NUMBERS_PER_LINE = 6;
/// Comment lines are wrapped to stay within the source's 120 columns.
constexpr std::size_t COMMENT_TEXT_WIDTH = 114;

void comment(std::string& out, std::string_view line)
{
    if (line.empty()) {
        out += "//\n";
        return;
    }
    std::string_view indent;
    while (line.size() > COMMENT_TEXT_WIDTH - indent.size()) {
        std::size_t const cut = line.rfind(' ', COMMENT_TEXT_WIDTH - indent.size());
        if (cut == std::string_view::npos || cut == 0)
            break;
        out += fmt::format("// {}{}\n", indent, line.substr(0, cut));
        line.remove_prefix(cut + 1);
        indent = "    ";
    }
    out += fmt::format("// {}{}\n", indent, line);
}

void table(std::string& out, std::string_view type, std::string_view name, std::span<float const> values)
{
    out += fmt::format("std::array<float, {}> const {} {{ {{\n", type, name);
    for (std::size_t i = 0; i < values.size(); i += NUMBERS_PER_LINE) {
        out += "   ";
        for (std::size_t j = i; j < std::min(values.size(), i + NUMBERS_PER_LINE); ++j)
            out += fmt::format(" {:.8e}f,", values[j]);
        out += "\n";
    }
    out += "} };\n\n";
}

}

std::string tables_source(simulation::predictor::PredictorModel const& model, std::string const& provenance)
{
    std::string out;
    out += "// The trained numbers of the built-in position predictor, written by tools/predictor; run the command\n";
    out += "// below to write them again rather than editing them.\n//\n";
    std::istringstream lines(provenance);
    for (std::string line; std::getline(lines, line);)
        comment(out, line);
    out += "#include \"simulation/predictor/predictor_tables.h\"\n\n";
    out += "namespace quellix::simulation::predictor::tables {\n\n";
    out += "// clang-format off\n";
    table(out, "FEATURE_COUNT", "INPUT_MEAN", model.input_mean);
    table(out, "FEATURE_COUNT", "INPUT_SCALE", model.input_scale);
    table(out, "FEATURE_COUNT * HIDDEN_WIDTH", "LAYER_1_WEIGHTS", model.layer_1.weights);
    table(out, "HIDDEN_WIDTH", "LAYER_1_BIASES", model.layer_1.biases);
    table(out, "HIDDEN_WIDTH * HIDDEN_WIDTH", "LAYER_2_WEIGHTS", model.layer_2.weights);
    table(out, "HIDDEN_WIDTH", "LAYER_2_BIASES", model.layer_2.biases);
    table(out, "HIDDEN_WIDTH * OUTPUT_COUNT", "LAYER_3_WEIGHTS", model.layer_3.weights);
    table(out, "OUTPUT_COUNT", "LAYER_3_BIASES", model.layer_3.biases);
    out += "// clang-format on\n\n}\n";
    return out;
}

}
