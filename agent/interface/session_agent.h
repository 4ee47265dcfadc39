// The names by which the agents of one desktop session find each other, one
// agent serving at a time: the session's agent owns kInstanceMutex from its
// start until it has shut down, and an agent that finds it owned without a
// manager window waits for the owner (see agent/startup.cpp) only while it
// owns kWaitingMutex, so that at most one agent waits at any moment.
#pragma once

constexpr char kInstanceMutex[] = "Local\\KestrinElfInstance";
constexpr char kWaitingMutex[] = "Local\\KestrinElfWaiting";
