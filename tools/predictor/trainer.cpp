// Minibatch Adam on the predictor's network, one thread, fixed summation order: a seed gives the same weights.
#include "trainer.h"

#include "random.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <span>

namespace quellix::predictor_tools {

namespace {

using simulation::predictor::DenseLayer;
using simulation::predictor::FEATURE_COUNT;
using simulation::predictor::HIDDEN_WIDTH;
using simulation::predictor::KNOT_COUNT;
using simulation::predictor::OUTPUT_COUNT;
using simulation::predictor::PredictorModel;

constexpr std::size_t HORIZONS = TRAINING_HORIZONS.size();
/// The loss is the distance, rounded off below this share of the horizon's typical error so that tiny errors
/// count quadratically.
constexpr double SOFT_SHARE = 0.05;
constexpr double BETA_1 = 0.9;
constexpr double BETA_2 = 0.999;
constexpr double ADAM_EPSILON = 1e-8;
/// The learning rate falls along a half cosine to this share of its start.
constexpr double FINAL_RATE_SHARE = 0.02;
/// The output layer starts this much smaller, so that training starts from plain extrapolation.
constexpr double OUTPUT_INIT_SHARE = 0.1;

struct Network {
    DenseLayer<FEATURE_COUNT, HIDDEN_WIDTH> layer_1;
    DenseLayer<HIDDEN_WIDTH, HIDDEN_WIDTH> layer_2;
    DenseLayer<HIDDEN_WIDTH, OUTPUT_COUNT> layer_3;
};

std::array<std::span<float>, 6> parts(Network& n)
{
    return { n.layer_1.weights, n.layer_1.biases, n.layer_2.weights, n.layer_2.biases, n.layer_3.weights,
        n.layer_3.biases };
}

void clear(Network& n)
{
    for (auto part : parts(n))
        std::fill(part.begin(), part.end(), 0.0f);
}

template <std::size_t IN, std::size_t OUT>
void initialise(DenseLayer<IN, OUT>& layer, double limit, Random& random)
{
    for (float& w : layer.weights)
        w = static_cast<float>(random.uniform(-limit, limit));
    layer.biases.fill(0.0f);
}

template <std::size_t IN, std::size_t OUT>
void forward(DenseLayer<IN, OUT> const& layer, float const* in, float* out)
{
    std::copy(layer.biases.begin(), layer.biases.end(), out);
    for (std::size_t j = 0; j < IN; ++j) {
        float const x = in[j];
        float const* row = layer.weights.data() + j * OUT;
        for (std::size_t k = 0; k < OUT; ++k)
            out[k] += x * row[k];
    }
}

// Adds the layer's gradient for `in` and `d_out` to `grad`; writes the gradient of the inputs to `d_in` when
// given.
template <std::size_t IN, std::size_t OUT>
void backward(
    DenseLayer<IN, OUT> const& layer, float const* in, float const* d_out, DenseLayer<IN, OUT>& grad, float* d_in)
{
    for (std::size_t k = 0; k < OUT; ++k)
        grad.biases[k] += d_out[k];
    for (std::size_t j = 0; j < IN; ++j) {
        float const x = in[j];
        float* grad_row = grad.weights.data() + j * OUT;
        for (std::size_t k = 0; k < OUT; ++k)
            grad_row[k] += x * d_out[k];
    }
    if (d_in == nullptr)
        return;
    for (std::size_t j = 0; j < IN; ++j) {
        float const* row = layer.weights.data() + j * OUT;
        float sum = 0.0f;
        for (std::size_t k = 0; k < OUT; ++k)
            sum += row[k] * d_out[k];
        d_in[j] = sum;
    }
}

float sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

/// How far a knot's unit of velocity change per tick moves the ship by each horizon (units), through the
/// path's interpolation between knots.
std::array<std::array<double, KNOT_COUNT>, HORIZONS> horizon_reach(PredictorModel const& model)
{
    std::array<std::array<double, KNOT_COUNT>, HORIZONS> reach {};
    for (std::size_t j = 0; j < KNOT_COUNT; ++j) {
        simulation::predictor::Outputs unit {};
        unit[2 * j] = 1.0f;
        // Rotation 10 faces along x: the ship's frame is the map's.
        auto const path = simulation::predictor::build_predicted_path(model, unit, 10);
        for (std::size_t h = 0; h < HORIZONS; ++h) {
            uint32_t const horizon = TRAINING_HORIZONS[h];
            for (uint32_t k = 0; k < horizon; ++k)
                reach[h][j] += static_cast<double>(horizon - k) * path[k][0];
        }
    }
    return reach;
}

class Trainer {
public:
    Trainer(TrainingSet const& set, TrainerOptions const& options)
        : m_set(set)
        , m_options(options)
        , m_random(options.seed)
    {
        for (std::size_t row = 0; row < set.size(); ++row) {
            bool const validation = set.flights[row] % options.validation_every == options.validation_every - 1;
            (validation ? m_validation : m_training).push_back(row);
        }
        normalise_inputs();
        m_reach = horizon_reach(m_model);
        // Each horizon weighs by the inverse of plain extrapolation's typical error there.
        for (std::size_t h = 0; h < HORIZONS; ++h) {
            double sum = 0.0;
            for (std::size_t const row : m_training) {
                float const* t = target(row) + 2 * h;
                sum += std::sqrt(double { t[0] } * t[0] + double { t[1] } * t[1]);
            }
            double const typical
                = std::max(sum / static_cast<double>(std::max<std::size_t>(m_training.size(), 1)), 1e-3);
            m_weight[h] = 1.0 / (typical * HORIZONS);
            m_soft[h] = SOFT_SHARE * typical;
        }
        initialise(m_net.layer_1, std::sqrt(6.0 / FEATURE_COUNT), m_random);
        initialise(m_net.layer_2, std::sqrt(6.0 / HIDDEN_WIDTH), m_random);
        initialise(m_net.layer_3, OUTPUT_INIT_SHARE * std::sqrt(6.0 / (HIDDEN_WIDTH + OUTPUT_COUNT)), m_random);
        clear(m_first_moment);
        clear(m_second_moment);
    }

    TrainedModel run(std::function<void(EpochFigures const&)> const& progress)
    {
        TrainedModel result;
        result.training_rows = m_training.size();
        result.validation_rows = m_validation.size();
        std::size_t const batches_per_epoch = (m_training.size() + m_options.batch - 1) / m_options.batch;
        std::size_t const total_steps = std::max<std::size_t>(batches_per_epoch * m_options.epochs, 1);
        double best = std::numeric_limits<double>::infinity();
        std::vector<std::size_t> order = m_training;
        for (uint32_t epoch = 1; epoch <= m_options.epochs; ++epoch) {
            for (std::size_t i = order.size(); i > 1; --i)
                std::swap(order[i - 1], order[m_random.below(i)]);
            double loss = 0.0;
            double plain = 0.0;
            for (std::size_t start = 0; start < order.size(); start += m_options.batch) {
                std::size_t const end = std::min(order.size(), start + m_options.batch);
                clear(m_gradient);
                for (std::size_t i = start; i < end; ++i) {
                    auto const [row_loss, row_plain] = row_pass(order[i], true);
                    loss += row_loss;
                    plain += row_plain;
                }
                double const progress_share = static_cast<double>(m_step) / static_cast<double>(total_steps);
                double const rate = m_options.learning_rate
                    * (FINAL_RATE_SHARE + (1.0 - FINAL_RATE_SHARE) * 0.5 * (1.0 + std::cos(M_PI * progress_share)));
                adam_step(rate, static_cast<double>(end - start));
            }
            EpochFigures figures;
            figures.epoch = epoch;
            figures.training_loss = plain > 0.0 ? loss / plain : 0.0;
            figures.validation_loss = validation_loss();
            result.epochs.push_back(figures);
            if (progress)
                progress(figures);
            if (figures.validation_loss < best || m_validation.empty()) {
                best = figures.validation_loss;
                result.best_epoch = epoch;
                m_best = m_net;
            }
        }
        if (m_options.epochs == 0)
            m_best = m_net;
        m_model.layer_1 = m_best.layer_1;
        m_model.layer_2 = m_best.layer_2;
        m_model.layer_3 = m_best.layer_3;
        result.model = m_model;
        return result;
    }

private:
    float const* features(std::size_t row) const { return m_set.features.data() + row * FEATURE_COUNT; }
    float const* target(std::size_t row) const { return m_set.targets.data() + row * TARGETS_PER_ROW; }

    void normalise_inputs()
    {
        // Mean and standard deviation over the training rows, in double; a constant feature gets scale 0.001
        // so that it normalises to 0 without dividing by 0.
        std::array<double, FEATURE_COUNT> sum {};
        std::array<double, FEATURE_COUNT> squares {};
        for (std::size_t const row : m_training) {
            float const* f = features(row);
            for (std::size_t i = 0; i < FEATURE_COUNT; ++i)
                sum[i] += f[i];
        }
        auto const count = static_cast<double>(std::max<std::size_t>(m_training.size(), 1));
        for (std::size_t i = 0; i < FEATURE_COUNT; ++i)
            m_model.input_mean[i] = static_cast<float>(sum[i] / count);
        for (std::size_t const row : m_training) {
            float const* f = features(row);
            for (std::size_t i = 0; i < FEATURE_COUNT; ++i) {
                double const d = f[i] - double { m_model.input_mean[i] };
                squares[i] += d * d;
            }
        }
        for (std::size_t i = 0; i < FEATURE_COUNT; ++i)
            m_model.input_scale[i] = static_cast<float>(std::max(std::sqrt(squares[i] / count), 1e-3));
    }

    // The loss of one row and the loss plain extrapolation (no path) would have; with `learn`, the row's
    // gradient is added.
    std::pair<double, double> row_pass(std::size_t row, bool learn)
    {
        std::array<float, FEATURE_COUNT> z {};
        float const* f = features(row);
        for (std::size_t i = 0; i < FEATURE_COUNT; ++i)
            z[i] = (f[i] - m_model.input_mean[i]) / m_model.input_scale[i];
        std::array<float, HIDDEN_WIDTH> a1 {};
        std::array<float, HIDDEN_WIDTH> h1 {};
        std::array<float, HIDDEN_WIDTH> a2 {};
        std::array<float, HIDDEN_WIDTH> h2 {};
        std::array<float, OUTPUT_COUNT> out {};
        forward(m_net.layer_1, z.data(), a1.data());
        for (std::size_t k = 0; k < HIDDEN_WIDTH; ++k)
            h1[k] = a1[k] * sigmoid(a1[k]);
        forward(m_net.layer_2, h1.data(), a2.data());
        for (std::size_t k = 0; k < HIDDEN_WIDTH; ++k)
            h2[k] = a2[k] * sigmoid(a2[k]);
        forward(m_net.layer_3, h2.data(), out.data());

        double const scale = m_model.output_scale;
        float const* t = target(row);
        double loss = 0.0;
        double plain = 0.0;
        std::array<double, OUTPUT_COUNT> d_knots {};
        for (std::size_t h = 0; h < HORIZONS; ++h) {
            double forward_moved = 0.0;
            double right_moved = 0.0;
            for (std::size_t j = 0; j < KNOT_COUNT; ++j) {
                forward_moved += m_reach[h][j] * scale * out[2 * j];
                right_moved += m_reach[h][j] * scale * out[2 * j + 1];
            }
            double const ef = forward_moved / 1000.0 - t[2 * h];
            double const er = right_moved / 1000.0 - t[2 * h + 1];
            double const soft = m_soft[h];
            double const norm = std::sqrt(ef * ef + er * er + soft * soft);
            loss += m_weight[h] * (norm - soft);
            plain += m_weight[h]
                * (std::sqrt(double { t[2 * h] } * t[2 * h] + double { t[2 * h + 1] } * t[2 * h + 1] + soft * soft)
                    - soft);
            for (std::size_t j = 0; j < KNOT_COUNT; ++j) {
                double const reach = m_weight[h] * m_reach[h][j] * scale / 1000.0 / norm;
                d_knots[2 * j] += reach * ef;
                d_knots[2 * j + 1] += reach * er;
            }
        }
        if (!learn)
            return { loss, plain };

        std::array<float, OUTPUT_COUNT> d_out {};
        for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
            d_out[k] = static_cast<float>(d_knots[k]);
        std::array<float, HIDDEN_WIDTH> d_h2 {};
        backward(m_net.layer_3, h2.data(), d_out.data(), m_gradient.layer_3, d_h2.data());
        std::array<float, HIDDEN_WIDTH> d_a2 {};
        for (std::size_t k = 0; k < HIDDEN_WIDTH; ++k) {
            float const s = sigmoid(a2[k]);
            d_a2[k] = d_h2[k] * s * (1.0f + a2[k] * (1.0f - s));
        }
        std::array<float, HIDDEN_WIDTH> d_h1 {};
        backward(m_net.layer_2, h1.data(), d_a2.data(), m_gradient.layer_2, d_h1.data());
        std::array<float, HIDDEN_WIDTH> d_a1 {};
        for (std::size_t k = 0; k < HIDDEN_WIDTH; ++k) {
            float const s = sigmoid(a1[k]);
            d_a1[k] = d_h1[k] * s * (1.0f + a1[k] * (1.0f - s));
        }
        backward(m_net.layer_1, z.data(), d_a1.data(), m_gradient.layer_1, nullptr);
        return { loss, plain };
    }

    void adam_step(double rate, double rows)
    {
        ++m_step;
        double const correction_1 = 1.0 - std::pow(BETA_1, static_cast<double>(m_step));
        double const correction_2 = 1.0 - std::pow(BETA_2, static_cast<double>(m_step));
        auto weights = parts(m_net);
        auto gradients = parts(m_gradient);
        auto firsts = parts(m_first_moment);
        auto seconds = parts(m_second_moment);
        for (std::size_t p = 0; p < weights.size(); ++p) {
            for (std::size_t i = 0; i < weights[p].size(); ++i) {
                double const g = gradients[p][i] / rows;
                double const m = BETA_1 * firsts[p][i] + (1.0 - BETA_1) * g;
                double const v = BETA_2 * seconds[p][i] + (1.0 - BETA_2) * g * g;
                firsts[p][i] = static_cast<float>(m);
                seconds[p][i] = static_cast<float>(v);
                weights[p][i]
                    -= static_cast<float>(rate * (m / correction_1) / (std::sqrt(v / correction_2) + ADAM_EPSILON));
            }
        }
    }

    double validation_loss()
    {
        double loss = 0.0;
        double plain = 0.0;
        for (std::size_t const row : m_validation) {
            auto const [row_loss, row_plain] = row_pass(row, false);
            loss += row_loss;
            plain += row_plain;
        }
        return plain > 0.0 ? loss / plain : 0.0;
    }

    TrainingSet const& m_set;
    TrainerOptions m_options;
    Random m_random;
    std::vector<std::size_t> m_training;
    std::vector<std::size_t> m_validation;
    PredictorModel m_model;
    std::array<std::array<double, KNOT_COUNT>, HORIZONS> m_reach {};
    std::array<double, HORIZONS> m_weight {};
    std::array<double, HORIZONS> m_soft {};
    Network m_net;
    Network m_best;
    Network m_gradient;
    Network m_first_moment;
    Network m_second_moment;
    uint64_t m_step { 0 };
};

}

TrainedModel train_predictor(
    TrainingSet const& set, TrainerOptions const& options, std::function<void(EpochFigures const&)> const& progress)
{
    // About 150 KB of network state: kept off the stack.
    auto trainer = std::make_unique<Trainer>(set, options);
    return trainer->run(progress);
}

}
