import { Routes, Route } from "react-router-dom";
import { ComingSoonCard } from "./ComingSoonCard";
import { screens } from "../screens";
import { paths } from "../routes";

export function HomePage() {
  return null;
}

/** The screens of the signed-in layout; any other path leaves the content empty. */
export function RouteTable() {
  return (
    <Routes>
      <Route path={paths.home} element={<HomePage />} />
      {screens.map(({ path, element }) => (
        <Route key={path} path={path} element={element} />
      ))}
      <Route path={paths.pool} element={<ComingSoonCard />} />
      <Route path={paths.swap} element={<ComingSoonCard />} />
      <Route path="*" element={null} />
    </Routes>
  );
}
