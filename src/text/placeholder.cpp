// text subsystem placeholder
