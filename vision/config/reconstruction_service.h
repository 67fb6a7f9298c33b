#pragma once

namespace ostrel {

// The plane-detection service. So far it only selects the configuration plane detection reads.
class ReconstructionService {
public:
    // Puts in force, for every later plane-detection pass, the configuration for maps built from
    // poses the platform supplies (true) or the configuration of the current parameters
    // (false). Called with true for every camera frame that carries a platform pose; only a
    // change of the flag builds a new configuration.
    void setEppConfiguration(bool externalPose);
};

}  // namespace ostrel
