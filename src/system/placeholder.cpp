// Placeholder until the first unit of this library lands; delete it then.
