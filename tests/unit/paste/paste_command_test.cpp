/*
 * Runs the simulate_paste command against a fake app whose input services are swapped per test,
 * and checks how outcomes of the paste become command results: null on success, an error string
 * otherwise.
 */
#include "input_double.h"
#include "paste/paste_commands.h"

#include "test_support/fake_app.h"

#include <gtest/gtest.h>
#include <stdexcept>

using namespace tovi;

namespace {

framework::CommandResult run_simulate_paste(test::FakeApp& app)
{
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    framework::CommandArgs command("simulate_paste", args, "record-button", app);
    return simulate_paste(command);
}

}

// Replaces the app's whole source, so a test can call it again to change the desktop between two
// runs.
void use_input(test::FakeApp& app, std::function<std::unique_ptr<platform::InputServices>()> make)
{
    app.app_context.services.input_services = std::make_shared<test::InputDoubleSource>(std::move(make));
}

TEST(SimulatePaste, replies_null_and_the_routine_error)
{
    test::FakeApp app;
    use_input(app, [] { return std::make_unique<test::InputDouble>(); });
    EXPECT_EQ(run_simulate_paste(app), framework::CommandResult(nullptr));

    use_input(app, [] {
        auto input = std::make_unique<test::InputDouble>();
        // The foreground window belongs to the pasting process itself, which the paste must
        // refuse.
        input->foreground = 1;
        input->window_owner[1] = input->self_pid;
        return input;
    });
    EXPECT_EQ(run_simulate_paste(app), framework::CommandResult(std::unexpected(std::string("paste-target-is-tovi"))));
}

TEST(SimulatePaste, without_input_services_there_is_nothing_to_paste_with)
{
    test::FakeApp app;
    use_input(app, [] { return nullptr; });
    EXPECT_EQ(run_simulate_paste(app),
              framework::CommandResult(std::unexpected(std::string("cannot open the display to send the paste keys"))));
}

TEST(SimulatePaste, a_failing_job_is_a_paste_task_failure)
{
    test::FakeApp app;
    // The return type is spelled out because a lambda that only throws would deduce void and not
    // fit the factory's type.
    use_input(app, []() -> std::unique_ptr<platform::InputServices> { throw std::runtime_error("boom"); });
    auto result = run_simulate_paste(app);
    // Stops the test here on an unexpected success, since error() may only be read from a failed
    // result.
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("Paste task failed: ")) << result.error();
    EXPECT_NE(result.error().find("boom"), std::string::npos) << result.error();
}
