#error "core, mcp and commands reach the desktop only through the ports of core/ports"
