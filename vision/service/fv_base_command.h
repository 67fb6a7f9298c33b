#pragma once

namespace ostrel {

// One change to the vision engine (or one query of it), made by the engine's command factory,
// handed to the engine service to queue (sendCommand) or to run at once (executeCommandSync)
// and destroyed right after it ran. The service runs commands one at a time under its command
// mutex, so execute() must not hand another command to the same service. A command destroyed
// without having run reports nothing.
class FvBaseCommand {
public:
    virtual ~FvBaseCommand() = default;
    FvBaseCommand(const FvBaseCommand&) = delete;
    FvBaseCommand& operator=(const FvBaseCommand&) = delete;

    // Applies the command's effect, then reports through its completion, on the calling
    // thread, before it returns.
    virtual void execute() = 0;

protected:
    FvBaseCommand() = default;
};

}  // namespace ostrel
